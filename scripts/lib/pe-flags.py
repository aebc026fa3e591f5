#!/usr/bin/env python3
"""Checks the Windows programs' PE headers: each must ask for ASLR (DYNAMIC_BASE), a 64-bit
random address (HIGH_ENTROPY_VA) and NX (NX_COMPAT), and import no mingw-w64 runtime DLL (the
programs are linked statically; a libssp-0.dll import would come from the stack protector).

Usage: pe-flags.py EXE...       one line per program, then "N passed, M failed, K skipped"
       pe-flags.py --self-test  the same checks on made-up headers, one line per case
"""
import struct
import sys

REQUIRED = {"DYNAMIC_BASE": 0x40, "HIGH_ENTROPY_VA": 0x20, "NX_COMPAT": 0x100}
RUNTIME_DLLS = {"libssp-0.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"}


class NotPE(Exception):
    pass


def read_pe(data):
    """(DllCharacteristics, imported DLL names) of a PE32+ image."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        raise NotPE("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe : pe + 4] != b"PE\0\0":
        raise NotPE("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    opt = pe + 24
    if struct.unpack_from("<H", data, opt)[0] != 0x20B:
        raise NotPE("not a PE32+ (64-bit) image")
    characteristics = struct.unpack_from("<H", data, opt + 70)[0]
    directories = struct.unpack_from("<I", data, opt + 108)[0]
    import_rva = struct.unpack_from("<I", data, opt + 112 + 8)[0] if directories > 1 else 0
    table = [struct.unpack_from("<8xIIII", data, opt + optional_size + 40 * i) for i in range(sections)]

    def offset(rva):
        for vsize, vaddr, rawsize, rawptr in table:
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rawptr + rva - vaddr
        raise NotPE(f"address {rva:#x} outside every section")

    names = []
    if import_rva:
        at = offset(import_rva)
        while True:
            name_rva = struct.unpack_from("<12xI", data, at)[0]
            if name_rva == 0:
                break
            start = offset(name_rva)
            names.append(data[start : data.index(b"\0", start)].decode("ascii", "replace"))
            at += 20
    return characteristics, names


def faults(data):
    """What is wrong with an image, as short texts; empty when nothing is."""
    try:
        characteristics, dlls = read_pe(data)
    except (NotPE, struct.error, ValueError) as e:
        return [f"unreadable: {e}"]
    missing = [name for name, bit in REQUIRED.items() if not characteristics & bit]
    found = [f"missing {', '.join(missing)} (DllCharacteristics {characteristics:#06x})"] if missing else []
    runtime = sorted(d for d in dlls if d.lower() in RUNTIME_DLLS)
    if runtime:
        found.append(f"imports {', '.join(runtime)}")
    return found


def made_up(characteristics, dlls=()):
    """A minimal PE32+ image: headers, one section holding the import directory."""
    pe, opt_size, sect_rva, sect_raw = 0x40, 240, 0x1000, 0x200
    body = bytearray()
    names = []
    for dll in dlls:
        names.append(sect_rva + 20 * (len(dlls) + 1) + len(body))
        body += dll.encode() + b"\0"
    imports = b"".join(struct.pack("<12xI4x", n) for n in names) + bytes(20)
    section = imports + body
    image = bytearray(sect_raw + len(section))
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, pe)
    image[pe : pe + 4] = b"PE\0\0"
    struct.pack_into("<HH12xHH", image, pe + 4, 0x8664, 1, opt_size, 0x22)
    opt = pe + 24
    struct.pack_into("<H", image, opt, 0x20B)
    struct.pack_into("<H", image, opt + 70, characteristics)
    struct.pack_into("<I", image, opt + 108, 16)
    if dlls:
        struct.pack_into("<II", image, opt + 112 + 8, sect_rva, len(imports))
    struct.pack_into("<8sIIII", image, opt + opt_size, b".idata", len(section), sect_rva,
                     len(section), sect_raw)
    image[sect_raw:] = section
    return bytes(image)


def self_test():
    all_flags = 0x40 | 0x20 | 0x100
    cases = [  # name, image, the fault texts expected to start with
        ("all three flags, Windows DLLs only", made_up(all_flags | 0x8000, ["KERNEL32.dll", "USER32.dll"]), []),
        ("no DYNAMIC_BASE", made_up(all_flags & ~0x40), ["missing DYNAMIC_BASE "]),
        ("no HIGH_ENTROPY_VA", made_up(all_flags & ~0x20), ["missing HIGH_ENTROPY_VA "]),
        ("no NX_COMPAT", made_up(all_flags & ~0x100), ["missing NX_COMPAT "]),
        ("none of them", made_up(0), ["missing DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT "]),
        ("stack protector's DLL", made_up(all_flags, ["KERNEL32.dll", "libssp-0.dll"]), ["imports libssp-0.dll"]),
        ("not a PE file", b"\x7fELF" + bytes(200), ["unreadable: no MZ header"]),
    ]
    passed = failed = 0
    for name, image, expected in cases:
        got = faults(image)
        if len(got) == len(expected) and all(g.startswith(e) for g, e in zip(got, expected)):
            passed += 1
            print(f"ok {name}")
        else:
            failed += 1
            print(f"FAIL {name}: expected {expected}, got {got}")
    return passed, failed


def main(args):
    if args == ["--self-test"]:
        passed, failed = self_test()
    elif args:
        passed = failed = 0
        for path in args:
            try:
                with open(path, "rb") as f:
                    found = faults(f.read())
            except OSError as e:
                found = [f"cannot read: {e.strerror}"]
            if found:
                failed += 1
                print(f"FAIL {path}: {'; '.join(found)}")
            else:
                passed += 1
                print(f"ok {path}: DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT; no mingw runtime DLL")
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    print(f"{passed} passed, {failed} failed, 0 skipped")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
