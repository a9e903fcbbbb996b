#!/usr/bin/env python3
"""Compares what an audio server played with the offline render of the same song, frame by frame.

    stream_compare.py HEARD.raw RENDER.raw RING_FRAMES

Both files are 16-bit stereo frames. The server's leading silence (before the stream began) and
trailing silence (after it ended) are dropped. Every other difference is one of:
  dropout  silence in the middle, after which the song resumes exactly where it was
  stale    a run equal to the render one ring earlier (a lap the device played twice)
  lost     frames of the render that never played (the song resumed further on)
  repeat   the song resumed earlier than it was, other than a whole stale ring
  changed  frames that are neither the render nor silence
Prints one line: key=value pairs."""
import sys

WINDOW = 64  # frames that must agree to call two places the same


def frames_of(path):
    data = open(path, "rb").read()
    return data[: len(data) // 4 * 4]


def main():
    heard, render, ring = frames_of(sys.argv[1]), frames_of(sys.argv[2]), int(sys.argv[3])
    silence = b"\0" * 4
    h_end = len(heard)
    while h_end >= 4 and heard[h_end - 4 : h_end] == silence:
        h_end -= 4
    h = 0
    while h < h_end and heard[h : h + 4] == silence:
        h += 1 * 4
    r = 0
    while r < len(render) and render[r : r + 4] == silence:
        r += 4
    counts = dict(dropouts=0, dropout_frames=0, stale_laps=0, stale_frames=0, lost_frames=0,
                  repeated_frames=0, changed_frames=0)
    matched = 0
    w = WINDOW * 4

    def find(window, lo, hi):
        lo = max(lo, 0)
        while True:
            p = render.find(window, lo, hi + len(window))
            if p < 0 or p % 4 == 0:
                return p
            lo = p + 1

    while h < h_end and r < len(render):
        # the longest run that agrees, compared in large blocks first
        step = 65536
        while step >= 4:
            while heard[h : h + step] == render[r : r + step] and h + step <= h_end and r + step <= len(render):
                h += step
                r += step
                matched += step // 4
            step //= 2
        if h >= h_end or r >= len(render):
            break
        start = h
        while h < h_end and heard[h : h + 4] == silence:
            h += 4
        gap = (h - start) // 4
        if h >= h_end:
            break
        if gap == 0 and r >= ring * 4 and heard[h : h + w] == render[r - ring * 4 : r - ring * 4 + w]:
            # a lap played again: it runs on as long as it agrees with the ring before
            s = r - ring * 4
            run = 0
            while h + 4 <= h_end and heard[h : h + 4] == render[s + run : s + run + 4]:
                h += 4
                run += 4
            counts["stale_laps"] += 1
            counts["stale_frames"] += run // 4
            # the stream goes on from where it resumes
        window = heard[h : h + w]
        if len(window) < w:
            break
        if window == render[r : r + w]:
            if gap:
                counts["dropouts"] += 1
                counts["dropout_frames"] += gap
            continue
        p = find(window, r - 2 * ring * 4, r + 44100 * 4 * 20)
        if p < 0:
            # neither the song nor silence: skip a window and look again
            counts["changed_frames"] += WINDOW + gap
            h += w
            continue
        if gap:
            counts["dropouts"] += 1
            counts["dropout_frames"] += gap
        if p > r:
            counts["lost_frames"] += (p - r) // 4
        elif p < r:
            counts["repeated_frames"] += (r - p) // 4
        r = p
    counts["matched_frames"] = matched
    print(" ".join(f"{k}={v}" for k, v in counts.items()))


if __name__ == "__main__":
    main()
