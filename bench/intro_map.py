#!/usr/bin/env python3
"""The largest contributors to a Windows program's file: its functions and read-only data, each the
bytes from its symbol to the next one in its section (or the section's end).

    intro_map.py PROGRAM.exe [COUNT]      PROGRAM.exe unstripped (the intro build's dravo-symbols.exe)

The linker's map (dravo.map beside it) names only the global symbols of a link-time optimised
program; the symbol table keeps the file-local ones as well.
"""
import re
import subprocess
import sys

TOOLS = "x86_64-w64-mingw32-"
KEPT = (".text", ".rdata", ".data")


def sections(path):
    out = subprocess.run([TOOLS + "objdump", "-h", path], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in out.splitlines():
        m = re.match(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
        if m:
            found[m.group(1)] = (int(m.group(3), 16), int(m.group(3), 16) + int(m.group(2), 16))
    return found


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 12
    ranges = sections(path)
    out = subprocess.run([TOOLS + "nm", "-n", "-C", "--defined-only", path], capture_output=True, text=True,
                         check=True).stdout
    symbols = []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        # the intro keeps its constants, data and imports in .text: their unnamed starts
        # (.rdata, .data, .idata$N) end the function before them
        if len(parts) == 3 and parts[1] in "tTrRdD" and (not parts[2].startswith(".") or
                                                         re.match(r"\.(rdata|data|idata)", parts[2])):
            symbols.append((int(parts[0], 16), parts[2]))
    sizes = []
    for name in KEPT:
        if name not in ranges:
            continue
        start, end = ranges[name]
        inside = sorted({a: n for a, n in symbols if start <= a < end}.items())
        for k, (address, symbol) in enumerate(inside):
            following = inside[k + 1][0] if k + 1 < len(inside) else end
            sizes.append((following - address, name, symbol))
    for size, name, symbol in sorted(sizes, reverse=True)[:count]:
        print(f"  {size:7d}  {name:6s} {symbol[:96]}")


main()
