#!/usr/bin/env python3
"""Compares audio captured from a sound server with the offline render of the same song.

    compare_capture.py HEARD.raw RENDERED.wav HEARD_BYTES

HEARD.raw is raw 16-bit stereo as the sink played it; its first HEARD_BYTES bytes were played
before the program was asked to stop, so all of their song frames must be the render's frames,
bit for bit, after the leading silence of each is lined up. The sink plays silence of its own
when a client is late (an underrun while the stream starts): a run of silent frames after which
the song goes on exactly where it stopped is such a pause, counted and shown, never a fault.
"""
import array
import sys


def frames(data):
    samples = array.array("h")
    samples.frombytes(data[: len(data) // 4 * 4])
    if sys.byteorder != "little":
        samples.byteswap()
    return list(zip(samples[0::2], samples[1::2]))


def leading_silence(f):
    k = 0
    while k < len(f) and f[k] == (0, 0):
        k += 1
    return k


def main():
    heard_path, rendered_path, heard_bytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
    heard = frames(open(heard_path, "rb").read())
    rendered = frames(open(rendered_path, "rb").read()[44:])  # dravo-render's 44-byte head
    i = leading_silence(heard)
    j = leading_silence(rendered)
    end = heard_bytes // 4
    if i >= end:
        sys.exit("compare: nothing but silence was heard")
    pauses = []
    while i < end:
        if j >= len(rendered):
            sys.exit("compare: the render is too short")
        if heard[i] == rendered[j]:
            i += 1
            j += 1
            continue
        start = i
        while i < end and heard[i] == (0, 0):
            i += 1
        resumed = i < end and heard[i : i + 64] == rendered[j : j + 64]
        if i == start or (i < end and not resumed):
            sys.exit(f"compare: heard frame {start} is {heard[start]}, the render's frame {j} is {rendered[j]}")
        pauses.append((j, i - start))
    print(f"compare: {j} song frames heard as rendered", end="")
    if pauses:
        shown = ", ".join(f"{length} frames before song frame {at}" for at, length in pauses)
        print(f"; the sink paused {len(pauses)} time(s): {shown}", end="")
    print()


main()
