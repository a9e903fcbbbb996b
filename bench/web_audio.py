#!/usr/bin/env python3
"""What a browser really plays: headless Chromium opens the site, plays the carried song through
dravo.play on an AudioContext at 44,100 Hz, and its output goes to a private PulseAudio server
whose pipe sink (32-bit floats, the format Chromium hands PulseAudio, so that nothing converts) is
read as it plays. The capture must be dravo-render's render, sample for sample as floats of the
16-bit samples, from the first sound on; stretches of silence where the machine held the sound up
are counted and named, not failed.

usage: bench/web_audio.py [NATIVE_BUILD] [WEB_BUILD] [SECONDS]   defaults: build build-web 8"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from array import array

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
from chromium import Chromium, Server  # noqa: E402

RATE = 44100


def main():
    if any(a in ('-h', '--help') for a in sys.argv[1:]):
        print(__doc__.strip())
        return 0
    native = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build'))
    web = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, 'build-web'))
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 8.0
    site = os.path.join(web, 'site')
    for tool in ('pulseaudio', 'chromium'):
        if not shutil.which(tool):
            print('web_audio.py: %s is not installed' % tool, file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix='dravo-web-audio-')
    runtime = os.path.join(work, 'run')
    os.makedirs(runtime, mode=0o700)
    os.makedirs(os.path.join(work, 'home'))
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=os.path.join(work, 'home'),
               PULSE_SERVER='unix:%s/pulse/native' % runtime)
    fifo = os.path.join(work, 'sink.fifo')
    os.mkfifo(fifo)
    server = subprocess.run(['pulseaudio', '-n', '--daemonize=yes', '--exit-idle-time=-1',
                             '--log-target=file:%s/server.log' % work, '-L',
                             'module-pipe-sink file=%s sink_name=capture format=float32le rate=%d channels=2 '
                             'use_system_clock_for_timing=yes' % (fifo, RATE),
                             '-L', 'module-native-protocol-unix'], env=env)
    if server.returncode != 0:
        print('web_audio.py: the private PulseAudio server did not start', file=sys.stderr)
        return 1
    captured = bytearray()

    def read():
        with open(fifo, 'rb', buffering=0) as f:
            while True:
                data = f.read(65536)
                if not data:
                    break
                captured.extend(data)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    render = os.path.join(work, 'render.wav')
    subprocess.run([os.path.join(native, 'dravo-render'), '--song', os.path.join(site, 'song.pack'),
                    '--seconds', str(int(seconds) + 10), render], check=True, capture_output=True)
    web_server = Server({'/': site, '/test/': os.path.join(ROOT, 'tests', 'web')})
    saved = os.environ.copy()
    os.environ.update(env)  # Chromium finds the private server through PULSE_SERVER
    browser = Chromium(exclude=['--mute-audio'])
    os.environ.clear()
    os.environ.update(saved)
    try:
        page = browser.new_page(web_server.url + '/test/blank.html')
        state = page.evaluate("""(async () => {
            const { loadDravo } = await import('/dravo.js');
            const dravo = await loadDravo();
            window.context = new AudioContext({ sampleRate: %d });
            const packed = new Uint8Array(await (await fetch('/song.pack')).arrayBuffer());
            window.player = dravo.open(packed, context.sampleRate);
            await dravo.play(context, player);
            return context.state;
        })()""" % RATE)
        time.sleep(seconds)
        heard = page.evaluate('player.position()')
    finally:
        browser.close()
        web_server.close()
        subprocess.run(['pulseaudio', '--kill'], env=env)
        reader.join(10)
    with open(render, 'rb') as f:
        expected = array('h', f.read()[44:])
    got = array('f', bytes(captured[:len(captured) // 8 * 8]))
    shutil.rmtree(work, ignore_errors=True)
    print('context %s; %d frames captured (%.2f s); the page heard frame %d' % (state, len(got) // 2, len(got) / 2 / RATE,
                                                                                 heard['frame']))
    return compare(got, expected)


def compare(got, expected):
    """The capture, from its first sound, against the render from the render's first sound."""
    first = next((k for k, v in enumerate(got) if v != 0), None)
    song_first = next((k for k, v in enumerate(expected) if v != 0), None)
    if first is None:
        print('FAILED: the capture is silent')
        return 1
    first -= first % 2
    song_first -= song_first % 2
    g, s, held = first, song_first, []
    while g < len(got) and s < len(expected):
        if got[g] * 32768 == expected[s] and got[g + 1] * 32768 == expected[s + 1]:
            g += 2
            s += 2
            continue
        if got[g] == 0 and got[g + 1] == 0:  # held up: silence, then the song goes on where it was
            gap = g
            while g < len(got) and got[g] == 0 and got[g + 1] == 0:
                g += 2
            if g >= len(got):  # the browser closed
                break
            held.append(((gap - first) // 2, (g - gap) // 2))
            continue
        print('FAILED: at captured frame %d (song frame %d) the browser played %.8f %.8f where the render has %d %d'
              % ((g - first) // 2, (s - song_first) // 2, got[g], got[g + 1], expected[s], expected[s + 1]))
        return 1
    matched = (s - song_first) // 2
    print('%d frames (%.2f s) of the song equal to dravo-render, bit for bit as floats of its 16-bit samples'
          % (matched, matched / RATE))
    if held:
        print('%d stretch(es) of silence where the machine held the sound up: %s' % (
            len(held), ', '.join('%d frames at %d' % (n, at) for at, n in held[:5])))
    if matched < RATE:
        print('FAILED: less than a second of the song was heard')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
