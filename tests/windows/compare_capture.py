#!/usr/bin/env python3
"""Compares audio captured from a sound server with the offline render of the same song.

    compare_capture.py HEARD.raw RENDERED.wav HEARD_BYTES

HEARD.raw is raw 16-bit stereo as the sink played it; its first HEARD_BYTES bytes were played
before the program was asked to stop, so all of their song frames must be the render's frames,
bit for bit, after the leading silence of each is lined up. On a loaded machine the real-time
path stalls now and then: the sink plays silence of its own when wine is late, and the device
plays silence when the render thread is late. Either is a stretch of silence of at most
STALL_FRAMES after which the song goes on exactly where it stopped; those are counted and shown,
never a fault. Anything else is, other audio above all (a lap of the ring played again).
"""
import array
import sys

STALL_FRAMES = 2 * 44100
RESUME_FRAMES = 64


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
        want = rendered[j : j + RESUME_FRAMES]
        limit = min(end, start + STALL_FRAMES)
        while i < limit and heard[i : i + RESUME_FRAMES] != want:
            i += 1
        if i >= limit and limit < end:
            sys.exit(f"compare: heard frame {start} is {heard[start]}, the render's frame {j} is {rendered[j]},"
                     f" and the song does not go on within {STALL_FRAMES} frames")
        if not all(f == (0, 0) for f in heard[start:i]):
            sys.exit(f"compare: heard frames {start} to {i} are neither the song nor silence, before the render's"
                     f" frame {j}")
        pauses.append((j, i - start, "silence"))
    if j < 44100:
        sys.exit(f"compare: only {j} song frames were heard")
    print(f"compare: {j} song frames heard as rendered", end="")
    if pauses:
        shown = ", ".join(f"{length} frames of {what} before song frame {at}" for at, length, what in pauses[:8])
        more = f" and {len(pauses) - 8} more" if len(pauses) > 8 else ""
        stalled = sum(length for _, length, _ in pauses)
        print(f"; {len(pauses)} stall(s) of {stalled} frames in all: {shown}{more}", end="")
    print()


main()
