#!/usr/bin/env python3
"""check-dist.py --version 1.0 <dist folder> - unpacks each release archive
of make-dist.py and checks what a user gets: one top folder named after the
archive, the plug-in for that system (its file format, architecture and
version where the file carries one), INSTALL.txt, VERSION, the licences of
everything the plug-in contains, and SHA256SUMS matching the archives.
Prints one line per check and "N passed, N failed"; exits 1 on a failure.
"""
import argparse
import hashlib
import io
import os
import plistlib
import re
import stat
import struct
import sys
import tarfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "macos"))
import macho_bundle  # noqa: E402

# Licence files every archive holds (prefix match under licenses/).
COMMON_LICENSES = ["licenses/stb/LICENSE", "licenses/fonts/", "licenses/matte/", "licenses/glad/"]


def unpack(path):
    """{name: (bytes, mode)} of the archive's files."""
    files = {}
    if path.endswith(".tar.gz"):
        with tarfile.open(path, "r:gz") as tar:
            for m in tar.getmembers():
                if m.isfile():
                    files[m.name] = (tar.extractfile(m).read(), m.mode)
                elif not m.isdir():
                    raise ValueError("%s: %s is neither a file nor a folder" % (path, m.name))
    else:
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                if not info.is_dir():
                    files[info.filename] = (z.read(info), (info.external_attr >> 16) & 0o7777)
    return files


def elf_is_x86_64_shared(data):
    return data[:4] == b"\x7fELF" and data[4] == 2 and struct.unpack_from("<HH", data, 16) == (3, 62)


def pe_is_x64_dll(data):
    if data[:2] != b"MZ" or len(data) < 0x40:
        return False
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return False
    machine, _, _, _, _, _, characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
    return machine == 0x8664 and characteristics & 0x2000  # IMAGE_FILE_DLL


def version_resource(data):
    """The FileVersion string of a PE file's version resource, or None."""
    key = "FileVersion".encode("utf-16-le") + b"\0\0"
    at = data.find(key)
    if at < 0:
        return None
    at += len(key)
    at += (-at) % 4  # the value is 32-bit aligned
    end = data.find(b"\0\0", at)
    while end > 0 and (end - at) % 2:
        end = data.find(b"\0\0", end + 1)
    return data[at:end].decode("utf-16-le", "replace") if end > at else None


def check_archive(system, path, version, report):
    top = os.path.basename(path)[: -len(".tar.gz") if path.endswith(".tar.gz") else -len(".zip")]
    files = unpack(path)
    outside = [n for n in files if not n.startswith(top + "/")]
    report("%s: one top folder %s/" % (system, top), not outside and files, ", ".join(outside[:3]))
    rel = {n[len(top) + 1:]: v for n, v in files.items() if n.startswith(top + "/")}

    install = rel.get("INSTALL.txt", (b"", 0))[0].decode("utf-8", "replace")
    report("%s: INSTALL.txt names the version" % system, version in install, "")
    report("%s: VERSION" % system, rel.get("VERSION", (b"", 0))[0] == (version + "\n").encode(), "")
    missing = [want for want in COMMON_LICENSES if not any(n.startswith(want) for n in rel)]
    runtime = [n for n in rel if n.startswith("licenses/runtime/")]
    report("%s: licences (stb, fonts, networks, GL loader, runtimes)" % system, not missing and runtime,
           "missing %s" % missing if missing else ", ".join(sorted(runtime)))
    empty = [n for n, (data, _) in rel.items() if n.startswith("licenses/") and len(data) < 100]
    report("%s: licence files are not empty" % system, not empty, ", ".join(empty))

    if system == "linux":
        data, mode = rel.get("ZubPyroglimmer.so", (b"", 0))
        report("linux: ZubPyroglimmer.so is an x86-64 ELF shared object", elf_is_x86_64_shared(data),
               "%d bytes" % len(data))
        report("linux: plug-in is executable", mode & stat.S_IXUSR, "mode %o" % mode)
    elif system == "windows":
        data, _ = rel.get("ZubPyroglimmer.dll", (b"", 0))
        report("windows: ZubPyroglimmer.dll is an x64 DLL", pe_is_x64_dll(data), "%d bytes" % len(data))
        found = version_resource(data)
        report("windows: version resource", found == version, "FileVersion %r" % found)
        report("windows: INSTALL.txt has Windows line ends", "\r\n" in install and "\n\n" not in install, "")
    else:
        exe_name = "ZubPyroglimmer.bundle/Contents/MacOS/ZubPyroglimmer"
        data, mode = rel.get(exe_name, (b"", 0))
        try:
            archs = sorted(name for name, _, _ in macho_bundle.parse_fat(data))
        except macho_bundle.Malformed as e:
            archs = [str(e)]
        report("macos: universal executable", archs == ["arm64", "x86_64"], ", ".join(archs))
        report("macos: executable keeps its mode", mode & 0o111 == 0o111, "mode %o" % mode)
        plist = rel.get("ZubPyroglimmer.bundle/Contents/Info.plist", (b"", 0))[0]
        try:
            keys = plistlib.loads(plist)
        except Exception as e:  # noqa: BLE001 - any damage is a failure to report
            keys = {"error": str(e)}
        report("macos: Info.plist version", keys.get("CFBundleShortVersionString") == version,
               str(keys.get("CFBundleShortVersionString")))
        report("macos: INSTALL.txt explains the quarantine and the ad-hoc signature",
               "xattr -dr com.apple.quarantine" in install and "ad-hoc" in install and "notarized" in install, "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("dist")
    args = parser.parse_args()
    v = args.version
    results = []

    def report(name, ok, detail):
        results.append(bool(ok))
        print("%-4s %-62s %s" % ("ok" if ok else "FAIL", name, detail))

    names = {
        "linux": "ZubPyroglimmer-%s-linux-x86_64.tar.gz" % v,
        "windows": "ZubPyroglimmer-%s-windows-x64.zip" % v,
        "macos": "ZubPyroglimmer-%s-macos-universal.zip" % v,
    }
    sums = {}
    try:
        with open(os.path.join(args.dist, "SHA256SUMS")) as f:
            for line in f:
                m = re.match(r"^([0-9a-f]{64})  (\S+)$", line.rstrip("\n"))
                if m:
                    sums[m.group(2)] = m.group(1)
    except OSError:
        pass
    for system, name in names.items():
        path = os.path.join(args.dist, name)
        if not os.path.isfile(path):
            report("%s: %s exists" % (system, name), False, "")
            continue
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        report("%s: SHA256SUMS lists the archive" % system, sums.get(name) == digest, digest[:16])
        try:
            check_archive(system, path, v, report)
        except (tarfile.TarError, zipfile.BadZipFile, OSError, ValueError) as e:
            report("%s: archive readable" % system, False, str(e))
    report("SHA256SUMS lists exactly the three archives", set(sums) == set(names.values()), ", ".join(sorted(sums)))
    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
