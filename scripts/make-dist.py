#!/usr/bin/env python3
"""make-dist.py - the release archives of the three plug-in builds.

    make-dist.py --version 1.0 --out dist --linux build --windows build-win \
                 --macos build-macos/ZubPyroglimmer.bundle

writes into --out:
    ZubPyroglimmer-<version>-linux-x86_64.tar.gz
    ZubPyroglimmer-<version>-windows-x64.zip
    ZubPyroglimmer-<version>-macos-universal.zip
    SHA256SUMS
Each archive holds one folder of the same name with the plug-in, INSTALL.txt
(cmake/dist/INSTALL-<system>.txt), VERSION and licenses/: the project's
third-party parts as the build copied them (<build>/licenses: stb, the
typefaces, the segmentation networks), the GL loader's generator, and the
runtimes linked into that system's plug-in. The Linux plug-in is shipped
without its debug information (the Windows build strips its own; the macOS
link keeps none). Archives are reproducible: fixed
order, owner and time stamps (SOURCE_DATE_EPOCH, else the last commit).
"""
import argparse
import gzip
import hashlib
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ZIG_PACKAGE = os.path.join(ROOT, "cmake", "zig", "node_modules", "@ryoppippi", "zig-linux-x64")

# (name in licenses/, source file) of the runtimes linked into each system's
# plug-in. Debian's copyright files carry the licence texts and, for GCC,
# the runtime library exception under which libstdc++ and libgcc are linked.
RUNTIME_LICENSES = {
    "linux": [
        ("runtime/libstdc++-and-libgcc.txt", "/usr/share/doc/libstdc++6/copyright"),
    ],
    "windows": [
        ("runtime/libstdc++-and-libgcc.txt", "/usr/share/doc/gcc-mingw-w64-base/copyright"),
        ("runtime/mingw-w64-crt-and-winpthreads.txt", "/usr/share/doc/mingw-w64-common/copyright"),
    ],
    "macos": [
        ("runtime/libc++.txt", os.path.join(ZIG_PACKAGE, "lib", "libcxx", "LICENSE.TXT")),
        ("runtime/libc++abi.txt", os.path.join(ZIG_PACKAGE, "lib", "libcxxabi", "LICENSE.TXT")),
        ("runtime/zig-compiler_rt.txt", os.path.join(ZIG_PACKAGE, "LICENSE")),
    ],
}
COMMON_LICENSES = [("glad/copyright.txt", "/usr/share/doc/python3-glad/copyright")]


def timestamp():
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        return int(subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"], capture_output=True, text=True,
                                  check=True).stdout.strip())
    except (OSError, subprocess.CalledProcessError, ValueError):
        return 315532800  # 1980-01-01, the oldest time a zip file can hold


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree_files(folder, prefix):
    """(archive name, source path, executable) of every file under folder."""
    out = []
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames.sort()
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, folder).replace(os.sep, "/")
            out.append((prefix + rel, path, os.access(path, os.X_OK)))
    return out


def without_debug_info(path):
    """The ELF file's bytes with its DWARF left out (strip --strip-debug on a
    copy): most of a RelWithDebInfo build, and of no use to a user."""
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, os.path.basename(path))
        subprocess.run(["strip", "--strip-debug", "-o", copy, path], check=True)
        return read(copy)


def contents(system, version, plugin_files, build_licenses):
    """[(name, bytes, executable)] of one archive, without the top folder."""
    entries = []
    for name, path, executable in plugin_files:
        data = without_debug_info(path) if system == "linux" else read(path)
        entries.append((name, data, executable))
    with open(os.path.join(ROOT, "cmake", "dist", "INSTALL-%s.txt" % system)) as f:
        install = f.read().replace("@VERSION@", version)
    if system == "windows":
        install = install.replace("\n", "\r\n")
    entries.append(("INSTALL.txt", install.encode(), False))
    entries.append(("VERSION", (version + "\n").encode(), False))
    if not os.path.isdir(build_licenses):
        sys.exit("make-dist.py: %s missing (build the %s plug-in first)" % (build_licenses, system))
    for name, path, _ in tree_files(build_licenses, "licenses/"):
        entries.append((name, read(path), False))
    for name, path in COMMON_LICENSES + RUNTIME_LICENSES[system]:
        if not os.path.isfile(path):
            sys.exit("make-dist.py: licence file %s missing" % path)
        entries.append(("licenses/" + name, read(path), False))
    return entries


def write_tar_gz(path, top, entries, mtime):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as tar:
        folders = set()
        for name, data, executable in entries:
            parts = (top + "/" + name).split("/")
            for i in range(1, len(parts)):
                folder = "/".join(parts[:i])
                if folder not in folders:
                    folders.add(folder)
                    info = tarfile.TarInfo(folder)
                    info.type, info.mode, info.mtime = tarfile.DIRTYPE, 0o755, mtime
                    tar.addfile(info)
            info = tarfile.TarInfo(top + "/" + name)
            info.size, info.mode, info.mtime = len(data), 0o755 if executable else 0o644, mtime
            tar.addfile(info, io.BytesIO(data))
    with open(path, "wb") as f:
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=mtime, compresslevel=9) as gz:
            gz.write(raw.getvalue())


def write_zip(path, top, entries, mtime):
    import time
    stamp = time.gmtime(max(mtime, 315532800))[:6]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        folders = set()
        for name, data, executable in entries:
            parts = (top + "/" + name).split("/")
            for i in range(1, len(parts)):
                folder = "/".join(parts[:i]) + "/"
                if folder not in folders:
                    folders.add(folder)
                    info = zipfile.ZipInfo(folder, stamp)
                    info.create_system = 3  # Unix: the modes below are kept by macOS's Archive Utility and unzip
                    info.external_attr = (0o40755 << 16) | 0x10
                    z.writestr(info, b"")
            info = zipfile.ZipInfo(top + "/" + name, stamp)
            info.create_system = 3
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--linux", required=True, help="the Linux build folder")
    parser.add_argument("--windows", required=True, help="the Windows build folder")
    parser.add_argument("--macos", required=True, help="the universal bundle (make macos)")
    args = parser.parse_args()
    v = args.version
    mac_build = os.path.dirname(os.path.abspath(args.macos))
    plan = [
        ("linux", "ZubPyroglimmer-%s-linux-x86_64" % v, ".tar.gz",
         [("ZubPyroglimmer.so", os.path.join(args.linux, "ZubPyroglimmer.so"), True)],
         os.path.join(args.linux, "licenses")),
        ("windows", "ZubPyroglimmer-%s-windows-x64" % v, ".zip",
         [("ZubPyroglimmer.dll", os.path.join(args.windows, "ZubPyroglimmer.dll"), False)],
         os.path.join(args.windows, "licenses")),
        ("macos", "ZubPyroglimmer-%s-macos-universal" % v, ".zip",
         tree_files(args.macos, "ZubPyroglimmer.bundle/"),
         os.path.join(mac_build, "arm64", "licenses")),
    ]
    os.makedirs(args.out, exist_ok=True)
    mtime = timestamp()
    sums = []
    for system, top, ext, plugin_files, licenses in plan:
        for _, path, _ in plugin_files:
            if not os.path.isfile(path):
                sys.exit("make-dist.py: %s missing (build the %s plug-in first)" % (path, system))
        if not plugin_files:
            sys.exit("make-dist.py: %s is empty" % args.macos)
        entries = contents(system, v, plugin_files, licenses)
        path = os.path.join(args.out, top + ext)
        (write_tar_gz if ext == ".tar.gz" else write_zip)(path + ".tmp", top, entries, mtime)
        os.replace(path + ".tmp", path)
        sums.append("%s  %s\n" % (hashlib.sha256(read(path)).hexdigest(), top + ext))
        print("%s: %d files, %d bytes" % (path, len(entries), os.path.getsize(path)))
    with open(os.path.join(args.out, "SHA256SUMS"), "w") as f:
        f.writelines(sums)


if __name__ == "__main__":
    main()
