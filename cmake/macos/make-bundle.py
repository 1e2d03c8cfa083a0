#!/usr/bin/env python3
"""make-bundle.py - joins the per-architecture plug-in files into one
universal macOS bundle:

    <out>/Contents/Info.plist
    <out>/Contents/PkgInfo
    <out>/Contents/MacOS/<name>      (llvm-lipo -create of the inputs)

Each input is already an ad-hoc signed MH_BUNDLE (cmake/macos/zig-cc);
lipo copies the slices unchanged, so both signatures stay valid. The bundle
as a whole carries no seal (_CodeSignature/): that needs Apple's codesign.

    make-bundle.py --version 1.0 --out build-macos/ZubPyroglimmer.bundle arm64/ZubPyroglimmer x86_64/ZubPyroglimmer
"""
import argparse
import os
import plistlib
import shutil
import subprocess
import sys

NAME = "ZubPyroglimmer"
IDENTIFIER = "com.zubfx.ZubPyroglimmer"
MINIMUM_MACOS = "11.0"


def find_tool(names):
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    sys.exit("make-bundle.py: none of %s found (Debian package llvm)" % ", ".join(names))


def info_plist(version):
    return {
        "CFBundleDevelopmentRegion": "en",
        "CFBundleExecutable": NAME,
        "CFBundleIdentifier": IDENTIFIER,
        "CFBundleInfoDictionaryVersion": "6.0",
        "CFBundleName": NAME,
        "CFBundleDisplayName": "Zub Pyroglimmer",
        "CFBundlePackageType": "BNDL",
        "CFBundleSignature": "????",
        "CFBundleShortVersionString": version,
        "CFBundleVersion": version,
        "CFBundleSupportedPlatforms": ["MacOSX"],
        "LSMinimumSystemVersion": MINIMUM_MACOS,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("slices", nargs="+", help="one signed MH_BUNDLE file per architecture")
    args = parser.parse_args()

    lipo = find_tool(["llvm-lipo", "llvm-lipo-14", "llvm-lipo-15", "llvm-lipo-16"])
    staging = args.out.rstrip("/") + ".tmp"
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(os.path.join(staging, "Contents", "MacOS"))
    with open(os.path.join(staging, "Contents", "Info.plist"), "wb") as f:
        plistlib.dump(info_plist(args.version), f, fmt=plistlib.FMT_XML, sort_keys=True)
    with open(os.path.join(staging, "Contents", "PkgInfo"), "w") as f:
        f.write("BNDL????")
    executable = os.path.join(staging, "Contents", "MacOS", NAME)
    subprocess.run([lipo, "-create", "-output", executable] + args.slices, check=True)
    os.chmod(executable, 0o755)
    shutil.rmtree(args.out, ignore_errors=True)
    os.replace(staging, args.out)


if __name__ == "__main__":
    main()
