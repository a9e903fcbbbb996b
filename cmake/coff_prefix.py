#!/usr/bin/env python3
"""Keeps a COFF object's names to itself (the library's archive on Windows): every external symbol
it defines, but those already named dravo_*, takes the prefix dravo_, and so does every section
named after one (".text$name", the COMDAT sections of inline functions and template instances) with
the section's own symbol. The object is rewritten in place, and only its names change: the names
live in the string table at the end of the file, where the new ones are added, and each record that
named an old one is pointed at the new one. objcopy cannot serve here: rewriting a COFF object, it
loses the association of each .pdata and .xdata section with its COMDAT function, and the linker
then drops the one and keeps the other.

usage: coff_prefix.py OBJECT
"""
import struct
import sys

PREFIX = b"dravo_"
EXTERNAL = 2
STATIC = 3


def name_of(field, strings):
    """The name of an 8-byte symbol name field: inline, or at an offset into the string table."""
    if field[:4] == b"\0\0\0\0":
        offset = struct.unpack_from("<I", field, 4)[0]
        return strings[offset:strings.index(b"\0", offset)]
    return field.rstrip(b"\0")


def section_name_of(field, strings):
    """The name of an 8-byte section name field: inline, or "/offset" into the string table."""
    if field[:1] == b"/" and field[1:2] != b"/":
        offset = int(field[1:].rstrip(b"\0"))
        return strings[offset:strings.index(b"\0", offset)]
    return field.rstrip(b"\0")


def prefixed_section(name):
    """".text$name" -> ".text$dravo_name"; None for a section named after nothing."""
    kind, dollar, rest = name.partition(b"$")
    if not dollar or not rest or rest.startswith(PREFIX):
        return None
    return kind + b"$" + PREFIX + rest


def main():
    if len(sys.argv) != 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip(), file=sys.stdout if len(sys.argv) == 2 else sys.stderr)
        return 0 if len(sys.argv) == 2 else 2
    path = sys.argv[1]
    data = bytearray(open(path, "rb").read())
    _, sections, _, symbol_table, symbols, optional_size, _ = struct.unpack_from("<HHIIIHH", data, 0)
    strings_at = symbol_table + 18 * symbols
    strings_size = struct.unpack_from("<I", data, strings_at)[0]
    if strings_at + strings_size != len(data):
        print(f"coff_prefix: {path}: something follows the string table", file=sys.stderr)
        return 1
    strings = bytes(data[strings_at:])
    added = bytearray()

    def place(name):
        """The string table offset of a new name."""
        offset = strings_size + len(added)
        added.extend(name + b"\0")
        return offset

    renamed_sections = {}
    for k in range(sections):
        at = 20 + optional_size + 40 * k
        old = section_name_of(bytes(data[at:at + 8]), strings)
        new = prefixed_section(old)
        if new is None:
            continue
        field = b"/%d" % place(new)
        if len(field) > 8:
            print(f"coff_prefix: {path}: the string table is too large for section names", file=sys.stderr)
            return 1
        data[at:at + 8] = field.ljust(8, b"\0")
        renamed_sections[old] = new

    # Every external name the object defines; a partly linked object may still refer to one of
    # them through an entry of its own that defines nothing, which takes the new name as well.
    entries = []
    k = 0
    while k < symbols:
        at = symbol_table + 18 * k
        section, _, storage, aux = struct.unpack_from("<hHBB", data, at + 12)
        entries.append((at, name_of(bytes(data[at:at + 8]), strings), section, storage))
        k += 1 + aux
    defined = {name for _, name, section, storage in entries if storage == EXTERNAL and section > 0}
    for at, name, _, storage in entries:
        new = None
        if storage == EXTERNAL and name in defined and not name.startswith(PREFIX):
            new = PREFIX + name
        elif storage == STATIC and name in renamed_sections:
            new = renamed_sections[name]
        if new is not None:
            data[at:at + 8] = b"\0\0\0\0" + struct.pack("<I", place(new))

    data.extend(added)
    struct.pack_into("<I", data, strings_at, strings_size + len(added))
    open(path, "wb").write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
