#!/usr/bin/env python3
"""test_bundle.py <bundle> <version> - the macOS bundle, checked by inspection
(nothing on this machine can load a Mach-O file).

First every check of macho_bundle.inspect must pass on the built bundle.
Then each row of DAMAGES is applied to a copy of the bundle and the checks
named in the row must fail there (and the others keep passing, except those
the row lists as also affected): this shows that every check can fail, and
fails for the fault it is about. Exits 77 (skipped) when the bundle is
missing.
"""
import os
import plistlib
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import macho_bundle as mb  # noqa: E402


def exe_of(bundle):
    return os.path.join(bundle, "Contents", "MacOS", mb.EXECUTABLE)


def slice_range(data, arch):
    for name, _cputype, body in mb.parse_fat(data):
        if name == arch:
            start = data.find(body)  # slices are stored verbatim and do not repeat
            return start, start + len(body)
    raise AssertionError("no %s slice" % arch)


def edit_exe(bundle, edit):
    path = exe_of(bundle)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    edit(data)
    with open(path, "wb") as f:
        f.write(data)


def first_text_byte(body):
    """Offset of the first instruction byte of __TEXT,__text in a slice."""
    ncmds, sizeofcmds = struct.unpack_from("<II", body, 16)
    pos = 32
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<II", body, pos)
        if cmd == 0x19:  # LC_SEGMENT_64
            nsects = struct.unpack_from("<I", body, pos + 64)[0]
            for s in range(nsects):
                sect = pos + 72 + 80 * s
                if body[sect:sect + 16].rstrip(b"\0") == b"__text":
                    return struct.unpack_from("<I", body, sect + 48)[0]
        pos += cmdsize
    raise AssertionError("no __text section")


def damage_code(arch):
    def apply(bundle):
        def edit(data):
            start, end = slice_range(bytes(data), arch)
            data[start + first_text_byte(bytes(data[start:end]))] ^= 0x01
        edit_exe(bundle, edit)
    return apply


def damage_bytes(arch, old, new):
    assert len(old) == len(new)

    def apply(bundle):
        def edit(data):
            start, end = slice_range(bytes(data), arch)
            at = bytes(data).find(old, start, end)
            assert at >= 0, "%r not in the %s slice" % (old, arch)
            data[at:at + len(old)] = new
        edit_exe(bundle, edit)
    return apply


def damage_minos(arch, encoded):
    def apply(bundle):
        def edit(data):
            start, _end = slice_range(bytes(data), arch)
            ncmds = struct.unpack_from("<I", data, start + 16)[0]
            pos = start + 32
            for _ in range(ncmds):
                cmd, cmdsize = struct.unpack_from("<II", data, pos)
                if cmd == mb.LC_BUILD_VERSION:
                    struct.pack_into("<I", data, pos + 12, encoded)
                pos += cmdsize
        edit_exe(bundle, edit)
    return apply


def drop_personalities(arch):
    """What lld 14 made of the arm64 slice: no personality function listed."""
    def apply(bundle):
        def edit(data):
            start, end = slice_range(bytes(data), arch)
            info = mb.parse_slice(bytes(data[start:end]))
            offset, _size = info["sections"][("__TEXT", "__unwind_info")]
            struct.pack_into("<I", data, start + offset + 16, 0)
        edit_exe(bundle, edit)
    return apply


def keep_only(arch):
    def apply(bundle):
        path = exe_of(bundle)
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            # A universal file of one architecture: its header entry, then the slice.
            for name, cputype, body in mb.parse_fat(data):
                if name == arch:
                    header = struct.pack(">IIIIIII", mb.FAT_MAGIC, 1, cputype, 0, 4096, len(body), 12)
                    f.write(header + b"\0" * (4096 - len(header)) + body)
    return apply


def set_plist(key, value):
    def apply(bundle):
        path = os.path.join(bundle, "Contents", "Info.plist")
        with open(path, "rb") as f:
            plist = plistlib.load(f)
        plist[key] = value
        with open(path, "wb") as f:
            plistlib.dump(plist, f)
    return apply


# damage, the checks that must fail, the checks it may also break.
DAMAGES = [
    ("one instruction byte changed (arm64)", damage_code("arm64"), {"code signature (arm64)"}, set()),
    ("one instruction byte changed (x86_64)", damage_code("x86_64"), {"code signature (x86_64)"}, set()),
    ("another system library loaded (arm64)",
     damage_bytes("arm64", b"/usr/lib/libSystem.B.dylib", b"/usr/lib/libSystem.X.dylib"),
     {"load commands (arm64)"}, {"code signature (arm64)"}),
    ("an export renamed (x86_64)", damage_bytes("x86_64", b"plugMain\0", b"plugMaiX\0"),
     {"exports (x86_64)"}, {"code signature (x86_64)"}),
    ("minimum macOS 10.15 (arm64)", damage_minos("arm64", 0x000A0F00),
     {"minimum macOS (arm64)"}, {"code signature (arm64)"}),
    ("Intel only", keep_only("x86_64"), {"architectures"},
     {c + " (arm64)" for c in ("file type", "two-level namespace", "load commands", "imports from libSystem only",
                               "no debug map", "exports", "minimum macOS", "exception tables", "code signature")}),
    ("unwind tables without a personality (arm64)", drop_personalities("arm64"), {"exception tables (arm64)"},
     {"code signature (arm64)"}),
    ("an application's package type", set_plist("CFBundlePackageType", "APPL"), {"Info.plist keys"}, set()),
    ("another version", set_plist("CFBundleShortVersionString", "0.0"), {"Info.plist keys"}, set()),
]


def main():
    bundle, version = sys.argv[1], sys.argv[2]
    if not os.path.isfile(exe_of(bundle)):
        print("skipped: %s not built (make macos)" % bundle)
        return 77
    failures = 0
    baseline = mb.inspect(bundle, version)
    for c in baseline:
        print("%-4s %-38s %s" % ("ok" if c.ok else "FAIL", c.name, c.detail))
        failures += not c.ok
    names = {c.name for c in baseline}
    for label, damage, must_fail, may_fail in DAMAGES:
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, os.path.basename(bundle.rstrip("/")))
            shutil.copytree(bundle, copy)
            damage(copy)
            result = {c.name: c for c in mb.inspect(copy, version)}
        failed = {n for n, c in result.items() if not c.ok}
        missing = {n for n in names if n not in result} - may_fail
        unexpected = failed - must_fail - may_fail
        not_caught = must_fail - failed
        ok = not not_caught and not unexpected and not missing
        print("%-4s damaged: %s -> fails %s" % ("ok" if ok else "FAIL", label, sorted(failed)))
        if not ok:
            print("     not caught: %s; also failed: %s; not checked: %s" % (sorted(not_caught), sorted(unexpected),
                                                                             sorted(missing)))
            failures += 1
    print("%d passed, %d failed" % (len(baseline) + len(DAMAGES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
