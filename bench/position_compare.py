#!/usr/bin/env python3
"""How far the position the library reports as heard is from what the audio server writes.

    position_compare.py SINK_LOG HEARD.raw RENDER.raw PROBE_LOG

SINK_LOG: "NS BYTES" lines, the clock and the bytes the sink had written so far, at each read of
its pipe; HEARD.raw: what it wrote (16-bit stereo); RENDER.raw: dravo-render's frames of the
song; PROBE_LOG: "NS FRAME" lines from position_probe. The song's first sounding frame lines the
sink's count up with the song's frames; at each probe line the sink's count is interpolated
between its reads. Prints the offset (reported minus written) in milliseconds."""
import bisect
import sys

RATE = 44100


def first_sound(path):
    data = open(path, "rb").read()
    k = 0
    while k + 4 <= len(data) and data[k : k + 4] == b"\0\0\0\0":
        k += 4
    return k // 4


def main():
    sink = [tuple(map(int, line.split())) for line in open(sys.argv[1]) if line.strip()]
    probe = [tuple(map(int, line.split())) for line in open(sys.argv[4]) if line.strip()]
    shift = first_sound(sys.argv[2]) - first_sound(sys.argv[3])  # sink frame of song frame 0
    times = [t for t, _ in sink]
    offsets = []
    for t, frame in probe:
        if frame == 0:
            continue
        k = bisect.bisect_right(times, t)
        if k == 0 or k >= len(sink):
            continue
        (t0, b0), (t1, b1) = sink[k - 1], sink[k]
        written = (b0 + (b1 - b0) * (t - t0) / max(t1 - t0, 1)) / 4
        offsets.append((frame - (written - shift)) * 1000.0 / RATE)
    if not offsets:
        sys.exit("position_compare: no position to compare")
    offsets.sort()
    n = len(offsets)
    pick = lambda q: offsets[min(n - 1, int(q * n))]
    print(f"{n} positions: offset median {pick(0.5):+.1f} ms, 5% {pick(0.05):+.1f} ms, 95% {pick(0.95):+.1f} ms,"
          f" worst |{max(abs(offsets[0]), abs(offsets[-1])):.1f}| ms (reported minus written to the sink)")


if __name__ == "__main__":
    main()
