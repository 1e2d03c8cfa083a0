"""macho_bundle.py - reads a macOS plug-in bundle the way the loader and the
code-signature check see it, without Apple's tools, and checks it against
what a host on macOS 11 and later requires of an FFGL plug-in.

What it reads (all of it untrusted: every offset is checked against the
file before use):
  - Contents/Info.plist (plistlib) and Contents/MacOS/<CFBundleExecutable>;
  - the universal (fat) header and each architecture's slice;
  - per slice: the Mach-O header, its load commands, the libraries it loads,
    the minimum system (LC_BUILD_VERSION), the export trie, the symbol
    table's imports and debug entries, the unwind tables (a catch handler
    must be findable: the plug-in's entry point catches every exception),
    and the code signature: the CodeDirectory's page hashes are recomputed
    over the slice and compared.

Glossary: a *slice* is one architecture's Mach-O file inside the universal
file; a *code slot* is the SHA-256 of one page (4096 bytes) of a slice, up to
the signature's code limit; an *export trie* is the prefix tree of exported
symbol names that dyld reads.

inspect(bundle_path, version) returns a list of Check(name, ok, detail), one
per row of the table below and per slice; the test (test_bundle.py) runs it
on the built bundle and on damaged copies.
"""
import collections
import hashlib
import os
import plistlib
import struct

Check = collections.namedtuple("Check", "name ok detail")

EXPECTED_ARCHS = {"arm64": 0x0100000C, "x86_64": 0x01000007}
EXPECTED_EXPORTS = {"_plugMain", "_SetLogCallback"}
EXPECTED_DYLIBS = ["/usr/lib/libSystem.B.dylib"]
MINIMUM_MACOS = "11.0"
EXECUTABLE = "ZubPyroglimmer"

FAT_MAGIC = 0xCAFEBABE
MH_MAGIC_64 = 0xFEEDFACF
MH_BUNDLE = 8
MH_TWOLEVEL = 0x80
LC_SYMTAB = 0x2
LC_SEGMENT_64 = 0x19
LC_LOAD_DYLIB = 0xC
LC_ID_DYLIB = 0xD
LC_CODE_SIGNATURE = 0x1D
LC_LAZY_LOAD_DYLIB = 0x20
LC_DYLD_INFO = 0x22
LC_DYLD_INFO_ONLY = 0x80000022
LC_LOAD_WEAK_DYLIB = 0x80000018
LC_RPATH = 0x8000001C
LC_REEXPORT_DYLIB = 0x8000001F
LC_LOAD_UPWARD_DYLIB = 0x80000023
LC_MAIN = 0x80000028
LC_BUILD_VERSION = 0x32
LC_VERSION_MIN_MACOSX = 0x24
LC_DYLD_EXPORTS_TRIE = 0x80000033
DYLIB_COMMANDS = {LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB, LC_LOAD_UPWARD_DYLIB}
PLATFORM_MACOS = 1
CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
CS_ADHOC = 0x2
CS_HASHTYPE_SHA256 = 2


class Malformed(Exception):
    pass


def _take(data, offset, size, what):
    if offset < 0 or size < 0 or offset + size > len(data):
        raise Malformed("%s at %d+%d lies outside %d bytes" % (what, offset, size, len(data)))
    return data[offset:offset + size]


def _uleb(data, pos, end):
    value, shift = 0, 0
    while True:
        if pos >= end:
            raise Malformed("ULEB128 runs past the export trie")
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, pos
        if shift > 63:
            raise Malformed("ULEB128 too long")


def _c_string(data, pos, end, what):
    stop = data.find(b"\0", pos, end)
    if stop < 0:
        raise Malformed("unterminated string in " + what)
    return data[pos:stop].decode("utf-8", "replace"), stop + 1


def export_names(data, offset, size):
    """Every terminal of the export trie at [offset, offset + size)."""
    end = offset + size
    _take(data, offset, size, "export trie")
    names, stack, seen = [], [(offset, "")], set()
    while stack:
        node, prefix = stack.pop()
        if node in seen or len(seen) > 100000:
            raise Malformed("export trie loops")
        seen.add(node)
        terminal_size, pos = _uleb(data, node, end)
        if terminal_size:
            names.append(prefix)
        pos += terminal_size
        if pos >= end:
            raise Malformed("export trie node runs past its end")
        children = data[pos]
        pos += 1
        for _ in range(children):
            edge, pos = _c_string(data, pos, end, "export trie")
            child, pos = _uleb(data, pos, end)
            stack.append((offset + child, prefix + edge))
    return sorted(names)


def _version(encoded):
    major, minor, patch = encoded >> 16, (encoded >> 8) & 0xFF, encoded & 0xFF
    return "%d.%d" % (major, minor) + (".%d" % patch if patch else "")


def parse_slice(data):
    """Reads one 64-bit little-endian Mach-O file; raises Malformed."""
    magic, cputype, _, filetype, ncmds, sizeofcmds, flags, _ = struct.unpack_from("<IiiIIIII", _take(data, 0, 32, "header"))
    if magic != MH_MAGIC_64:
        raise Malformed("not a 64-bit Mach-O file (magic %#x)" % magic)
    info = {"cputype": cputype & 0xFFFFFFFF, "filetype": filetype, "flags": flags, "commands": [], "dylibs": [],
            "minos": None, "platform": None, "exports": None, "signature": None, "imports_elsewhere": [],
            "stabs": 0, "size": len(data), "sections": {}}
    pos = 32
    _take(data, pos, sizeofcmds, "load commands")
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<II", _take(data, pos, 8, "load command"))
        if cmdsize < 8 or pos + cmdsize > 32 + sizeofcmds:
            raise Malformed("load command %#x has a bad size %d" % (cmd, cmdsize))
        body = data[pos:pos + cmdsize]
        info["commands"].append(cmd)
        if cmd in DYLIB_COMMANDS:
            (name_off,) = struct.unpack_from("<I", body, 8)
            name, _ = _c_string(body, name_off, len(body), "dylib command")
            info["dylibs"].append((cmd, name))
        elif cmd == LC_BUILD_VERSION:
            platform, minos, _sdk = struct.unpack_from("<III", body, 8)
            info["platform"], info["minos"] = platform, _version(minos)
        elif cmd == LC_VERSION_MIN_MACOSX:
            (minos,) = struct.unpack_from("<I", body, 8)
            info["platform"], info["minos"] = PLATFORM_MACOS, _version(minos)
        elif cmd in (LC_DYLD_INFO, LC_DYLD_INFO_ONLY):
            export_off, export_size = struct.unpack_from("<II", body, 40)
            info["exports"] = export_names(data, export_off, export_size) if export_size else []
        elif cmd == LC_DYLD_EXPORTS_TRIE:
            export_off, export_size = struct.unpack_from("<II", body, 8)
            info["exports"] = export_names(data, export_off, export_size) if export_size else []
        elif cmd == LC_SYMTAB:
            symoff, nsyms, stroff, strsize = struct.unpack_from("<IIII", body, 8)
            strings = _take(data, stroff, strsize, "string table")
            for i in range(nsyms):
                n_strx, n_type, _sect, n_desc, _value = struct.unpack_from("<IBBHQ", _take(data, symoff + 16 * i, 16, "symbol"))
                if n_type & 0xE0:
                    info["stabs"] += 1
                elif (n_type & 0x0E) == 0 and (n_type & 0x01):  # undefined, external
                    ordinal = (n_desc >> 8) & 0xFF
                    if ordinal != 1:
                        name, _ = _c_string(strings, n_strx, len(strings), "string table")
                        info["imports_elsewhere"].append((name, ordinal))
        elif cmd == LC_SEGMENT_64:
            (nsects,) = struct.unpack_from("<I", body, 64)
            for k in range(nsects):
                sect = _take(body, 72 + 80 * k, 80, "section header")
                sectname = sect[:16].rstrip(b"\0").decode("ascii", "replace")
                segname = sect[16:32].rstrip(b"\0").decode("ascii", "replace")
                _addr, size, offset = struct.unpack_from("<QQI", sect, 32)
                info["sections"][(segname, sectname)] = (offset, size)
        elif cmd == LC_CODE_SIGNATURE:
            dataoff, datasize = struct.unpack_from("<II", body, 8)
            info["signature"] = check_signature(data, dataoff, datasize)
        pos += cmdsize
    return info


def unwind_tables(data, sections):
    """(personality functions, functions with an LSDA) of __TEXT,__unwind_info:
    what the C++ runtime needs to find a catch handler."""
    if ("__TEXT", "__unwind_info") not in sections:
        return 0, 0
    offset, size = sections[("__TEXT", "__unwind_info")]
    table = _take(data, offset, size, "__unwind_info")
    (_version, _enc_off, _enc_count, _pers_off, personalities, index_off,
     index_count) = struct.unpack_from("<7I", _take(table, 0, 28, "unwind info header"))
    if index_count < 1:
        return personalities, 0
    first_lsda = struct.unpack_from("<I", _take(table, index_off + 8, 4, "unwind index"))[0]
    last_lsda = struct.unpack_from("<I", _take(table, index_off + 12 * (index_count - 1) + 8, 4, "unwind index"))[0]
    return personalities, max(0, last_lsda - first_lsda) // 8


def check_signature(data, dataoff, datasize):
    """Recomputes the CodeDirectory's page hashes; returns a dict with 'ok',
    'detail', 'identifier', 'flags'."""
    blob = _take(data, dataoff, datasize, "code signature")
    magic, length, count = struct.unpack_from(">III", _take(blob, 0, 12, "signature header"))
    if magic != CSMAGIC_EMBEDDED_SIGNATURE or length > len(blob):
        return {"ok": False, "detail": "no embedded signature super-blob (magic %#x)" % magic}
    directory = None
    for i in range(count):
        slot, offset = struct.unpack_from(">II", _take(blob, 12 + 8 * i, 8, "signature index"))
        if slot == CSSLOT_CODEDIRECTORY:
            directory = offset
    if directory is None:
        return {"ok": False, "detail": "no CodeDirectory"}
    cd = blob[directory:]
    (cd_magic, cd_length, version, flags, hash_offset, ident_offset, n_special, n_code, code_limit, hash_size,
     hash_type, _platform, page_log2) = struct.unpack_from(">IIIIIIIIIBBBB", _take(cd, 0, 40, "CodeDirectory"))
    if cd_magic != CSMAGIC_CODEDIRECTORY or cd_length > len(cd):
        return {"ok": False, "detail": "bad CodeDirectory (magic %#x)" % cd_magic}
    identifier, _ = _c_string(cd, ident_offset, cd_length, "CodeDirectory identifier")
    result = {"ok": False, "identifier": identifier, "flags": flags, "version": version}
    if hash_type != CS_HASHTYPE_SHA256 or hash_size != 32:
        result["detail"] = "hash type %d size %d, not SHA-256" % (hash_type, hash_size)
        return result
    if code_limit != dataoff:
        result["detail"] = "code limit %d is not the signature's offset %d" % (code_limit, dataoff)
        return result
    page = 1 << page_log2 if page_log2 else code_limit
    expected_slots = (code_limit + page - 1) // page
    if n_code != expected_slots:
        result["detail"] = "%d code slots for %d bytes of %d-byte pages" % (n_code, code_limit, page)
        return result
    _take(cd, hash_offset - 32 * n_special, 32 * (n_special + n_code), "hash slots")
    bad = []
    for i in range(n_code):
        chunk = data[i * page:min((i + 1) * page, code_limit)]
        if hashlib.sha256(chunk).digest() != cd[hash_offset + 32 * i:hash_offset + 32 * (i + 1)]:
            bad.append(i)
    if bad:
        result["detail"] = "%d of %d page hashes differ (first: page %d)" % (len(bad), n_code, bad[0])
        return result
    result["ok"] = True
    result["detail"] = "%d pages of %d bytes, SHA-256, identifier %s, flags %#x" % (n_code, page, identifier, flags)
    return result


def parse_fat(data):
    """[(arch name, cputype, slice bytes)] of a universal file; raises Malformed."""
    magic, count = struct.unpack_from(">II", _take(data, 0, 8, "fat header"))
    if magic != FAT_MAGIC:
        raise Malformed("not a universal file (magic %#x)" % magic)
    if count > 16:
        raise Malformed("%d architectures" % count)
    names = {v: k for k, v in EXPECTED_ARCHS.items()}
    slices = []
    for i in range(count):
        cputype, _sub, offset, size, align = struct.unpack_from(">IIIII", _take(data, 8 + 20 * i, 20, "fat entry"))
        if offset % (1 << align):
            raise Malformed("slice %d at %d is not aligned to 2^%d" % (i, offset, align))
        slices.append((names.get(cputype, "cputype %#x" % cputype), cputype, _take(data, offset, size, "slice")))
    return slices


def inspect(bundle, version):
    checks = []

    def check(name, ok, detail=""):
        checks.append(Check(name, bool(ok), detail))

    plist_path = os.path.join(bundle, "Contents", "Info.plist")
    try:
        with open(plist_path, "rb") as f:
            plist = plistlib.load(f)
    except (OSError, plistlib.InvalidFileException, ValueError) as e:
        check("Info.plist", False, str(e))
        return checks
    wanted = {
        "CFBundlePackageType": "BNDL",
        "CFBundleExecutable": EXECUTABLE,
        "CFBundleShortVersionString": version,
        "CFBundleVersion": version,
        "LSMinimumSystemVersion": MINIMUM_MACOS,
    }
    wrong = ["%s=%r (want %r)" % (k, plist.get(k), v) for k, v in wanted.items() if plist.get(k) != v]
    identifier = plist.get("CFBundleIdentifier", "")
    if not isinstance(identifier, str) or identifier.count(".") < 2 or " " in identifier:
        wrong.append("CFBundleIdentifier=%r (want a reverse-DNS name)" % identifier)
    check("Info.plist keys", not wrong, "; ".join(wrong) or "BNDL, %s, %s, macOS %s" % (identifier, version, MINIMUM_MACOS))

    exe_path = os.path.join(bundle, "Contents", "MacOS", str(plist.get("CFBundleExecutable", "")))
    try:
        with open(exe_path, "rb") as f:
            data = f.read()
        mode = os.stat(exe_path).st_mode
    except OSError as e:
        check("executable", False, str(e))
        return checks
    check("executable", mode & 0o111 == 0o111, "mode %o" % (mode & 0o777))

    try:
        slices = parse_fat(data)
    except Malformed as e:
        check("architectures", False, str(e))
        return checks
    archs = sorted(name for name, _, _ in slices)
    check("architectures", archs == sorted(EXPECTED_ARCHS), ", ".join(archs))

    for arch, cputype, body in slices:
        try:
            info = parse_slice(body)
        except Malformed as e:
            check("Mach-O (%s)" % arch, False, str(e))
            continue
        check("file type (%s)" % arch, info["filetype"] == MH_BUNDLE and info["cputype"] == cputype,
              "filetype %d, cputype %#x" % (info["filetype"], info["cputype"]))
        check("two-level namespace (%s)" % arch, info["flags"] & MH_TWOLEVEL, "flags %#x" % info["flags"])
        dylibs = [name for _, name in info["dylibs"]]
        only_load = all(cmd == LC_LOAD_DYLIB for cmd, _ in info["dylibs"])
        forbidden = [c for c in info["commands"] if c in (LC_RPATH, LC_ID_DYLIB, LC_MAIN)]
        check("load commands (%s)" % arch, dylibs == EXPECTED_DYLIBS and only_load and not forbidden,
              "loads %s; %d commands%s" % (dylibs, len(info["commands"]),
                                           "; unexpected %s" % [hex(c) for c in forbidden] if forbidden else ""))
        check("imports from libSystem only (%s)" % arch, not info["imports_elsewhere"],
              ", ".join("%s (ordinal %d)" % x for x in info["imports_elsewhere"][:5]))
        check("no debug map (%s)" % arch, info["stabs"] == 0, "%d stab entries" % info["stabs"])
        exports = info["exports"]
        check("exports (%s)" % arch, exports is not None and set(exports) == EXPECTED_EXPORTS,
              ", ".join(exports or []) or "no export trie")
        check("minimum macOS (%s)" % arch, info["platform"] == PLATFORM_MACOS and info["minos"] == MINIMUM_MACOS,
              "platform %s, minimum %s" % (info["platform"], info["minos"]))
        personalities, lsdas = unwind_tables(body, info["sections"])
        check("exception tables (%s)" % arch, personalities >= 1 and lsdas >= 1,
              "%d personality functions, %d functions with catch or clean-up tables" % (personalities, lsdas))
        sig = info["signature"]
        if sig is None:
            check("code signature (%s)" % arch, False, "no LC_CODE_SIGNATURE")
        else:
            adhoc = sig.get("flags", 0) & CS_ADHOC
            check("code signature (%s)" % arch, sig["ok"] and adhoc and sig.get("identifier") == EXECUTABLE,
                  sig["detail"] + ("" if adhoc else "; not ad-hoc"))
    return checks
