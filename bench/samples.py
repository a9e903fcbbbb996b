#!/usr/bin/env python3
"""The samples of each song in ../shared/xm as dravo-pack's default packs them, against GSM 6.10.

    bench/samples.py [LINUX_BUILD]     default: build-release (its dravo-pack)

For each song: the packed size under the default (auto) and under --codec gsm, then each sample's
codec and signal-to-noise ratio under both, as dravo-pack's table gives them ("lossless" where the
sample is kept whole). A closing line counts the samples under 10 dB and kept whole.
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def pack(packer, song, target, *options):
    """Packs SONG into TARGET; its size and {(instrument, sample): (codec, snr)}."""
    run = subprocess.run([packer, "pack", *options, song, target], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"samples: {os.path.basename(song)}: {run.stderr.strip()}")
    samples = {}
    for line in run.stderr.splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[0].isdigit() and fields[1].isdigit():
            samples[(int(fields[0]), int(fields[1]))] = (fields[2], " ".join(fields[4:]))
    return os.path.getsize(target), samples


def snr_value(snr):
    return float("inf") if snr == "lossless" else float(snr.split()[0])


def main():
    build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-release"))
    packer = os.path.join(build, "dravo-pack")
    if not os.access(packer, os.X_OK):
        sys.exit(f"samples: no dravo-pack in {build}: build it first")
    folder = os.path.join(ROOT, "..", "shared", "xm")
    songs = sorted(f for f in os.listdir(folder) if f.endswith(".xm")) if os.path.isdir(folder) else []
    if not songs:
        print("samples: ../shared/xm is absent: skipped")
        return
    total = under_10 = whole = 0
    with tempfile.TemporaryDirectory() as work:
        for name in songs:
            song = os.path.join(folder, name)
            auto_size, auto = pack(packer, song, os.path.join(work, "auto.pack"))
            gsm_size, gsm = pack(packer, song, os.path.join(work, "gsm.pack"), "--codec", "gsm")
            print(f"{name}: {auto_size:,} bytes by default, {gsm_size:,} with --codec gsm "
                  f"({(auto_size - gsm_size) / gsm_size:+.1%})")
            print(f"    {'instrument':>10} {'sample':>6}   {'default':<12}{'SNR':>10}   {'gsm SNR':>9}")
            for key in sorted(auto):
                codec, snr = auto[key]
                print(f"    {key[0]:>10} {key[1]:>6}   {codec:<12}{snr:>10}   {gsm.get(key, ('', '-'))[1]:>9}")
                total += 1
                under_10 += snr_value(snr) < 10
                whole += snr == "lossless"
    print(f"samples: {total} in {len(songs)} songs: {whole} kept whole, {under_10} under 10 dB by default")


if __name__ == "__main__":
    main()
