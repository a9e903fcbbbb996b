#!/usr/bin/env python3
"""Writes a packed song as the intro carries it: in LZNT1, the format the system's own
RtlDecompressBuffer (ntdll.dll) unpacks, as a C source.

    lznt1_song.py SONG.pack OUT.c

LZNT1 cuts the data into 4,096-byte chunks, each stored compressed or as it is. A chunk is
compressed only where that halves it: the song's headers and patterns shrink by half or more, its
coded samples (GSM, ADPCM) by a fifth at most, and those stay as they are, where `xz` and the
like still find what they would find in the plain song. The output is unpacked here again and
compared with the song before it is written.

OUT.c defines, with C linkage: const unsigned char song_lznt1[]; const unsigned long
song_lznt1_size; const unsigned long song_lznt1_unpacked_size.
"""
import os
import sys

CHUNK = 4096
WINDOW_CANDIDATES = 256  # earlier places with the same three bytes tried for each match


def split_bits(position):
    """Bits of a back-reference's length at this position in its chunk (the offset takes the
    rest of the 16): 12 up to position 16, one fewer each time the position doubles."""
    length_bits = 12
    p = position - 1
    while p >= 0x10:
        length_bits -= 1
        p >>= 1
    return length_bits


def compress_chunk(data):
    out = bytearray()
    places = {}
    i = 0
    n = len(data)

    def remember(k):
        if k + 3 <= n:
            places.setdefault(data[k : k + 3], []).append(k)

    while i < n:
        flags = 0
        group = bytearray()
        for bit in range(8):
            if i >= n:
                break
            length_bits = split_bits(i)
            longest = (1 << length_bits) + 2
            farthest = 1 << (16 - length_bits)
            best_length = 0
            best_offset = 0
            for earlier in reversed(places.get(data[i : i + 3], [])[-WINDOW_CANDIDATES:]):
                offset = i - earlier
                if offset > farthest:
                    break
                length = 0
                while i + length < n and length < longest and data[earlier + length] == data[i + length]:
                    length += 1
                if length > best_length:
                    best_length = length
                    best_offset = offset
            if best_length >= 3:
                token = ((best_offset - 1) << length_bits) | (best_length - 3)
                group += token.to_bytes(2, "little")
                flags |= 1 << bit
                for k in range(i, i + best_length):
                    remember(k)
                i += best_length
            else:
                group.append(data[i])
                remember(i)
                i += 1
        out.append(flags)
        out += group
    return bytes(out)


def compress(data):
    out = bytearray()
    for start in range(0, len(data), CHUNK):
        plain = data[start : start + CHUNK]
        packed = compress_chunk(plain)
        if len(packed) * 2 <= len(plain):
            out += ((len(packed) - 1) | 0xB000).to_bytes(2, "little") + packed
        else:
            out += ((len(plain) - 1) | 0x3000).to_bytes(2, "little") + plain
    return bytes(out)


def decompress(data):
    out = bytearray()
    i = 0
    while i + 2 <= len(data):
        header = int.from_bytes(data[i : i + 2], "little")
        i += 2
        size = (header & 0x0FFF) + 1
        body = data[i : i + size]
        i += size
        if not header & 0x8000:
            out += body
            continue
        chunk = bytearray()
        k = 0
        while k < len(body):
            flags = body[k]
            k += 1
            for bit in range(8):
                if k >= len(body):
                    break
                if flags & (1 << bit):
                    token = int.from_bytes(body[k : k + 2], "little")
                    k += 2
                    length_bits = split_bits(len(chunk))
                    offset = (token >> length_bits) + 1
                    length = (token & ((1 << length_bits) - 1)) + 3
                    for _ in range(length):
                        chunk.append(chunk[-offset])
                else:
                    chunk.append(body[k])
                    k += 1
        out += chunk
    return bytes(out)


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return
    if len(sys.argv) != 3:
        sys.exit("usage: lznt1_song.py SONG.pack OUT.c")
    song = open(sys.argv[1], "rb").read()
    packed = compress(song)
    if decompress(packed) != song:
        sys.exit(f"lznt1_song.py: {sys.argv[1]}: the packed form does not unpack to the song")
    lines = [
        "/* " + sys.argv[1].rsplit("/", 1)[-1] + " in LZNT1, made by cmake/lznt1_song.py */",
        f"const unsigned long song_lznt1_size = {len(packed)};",
        f"const unsigned long song_lznt1_unpacked_size = {len(song)};",
        f"const unsigned char song_lznt1[{len(packed)}] = {{",
    ]
    for start in range(0, len(packed), 24):
        lines.append("    " + ",".join(str(b) for b in packed[start : start + 24]) + ",")
    lines.append("};")
    with open(sys.argv[2] + ".tmp", "w") as out:
        out.write("\n".join(lines) + "\n")
    os.replace(sys.argv[2] + ".tmp", sys.argv[2])


main()
