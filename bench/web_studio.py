#!/usr/bin/env python3
"""How long the studio holds the page's thread: headless Chromium opens the site's studio, takes a
big song through its file input, plays a sample (the browser makes the page's AudioContext then),
plays the song, switches its codec to auto while it plays, and drops the .pack it made back in. Each step's long tasks (the page's thread busy for over 50 ms
at a time, as PerformanceObserver reports them) are counted, with the longest and their sum. The
packing itself runs in a worker and the audio in a worklet: neither counts.

usage: bench/web_studio.py [WEB_BUILD] [SONG]
defaults: build-web, ../shared/xm/song_drozerix_dream_candy.xm (24 channels)"""

import os
import shutil
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
from chromium import Chromium, Server  # noqa: E402


def wait_for(page, expression, what, seconds=120):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if page.evaluate(expression):
            return
        time.sleep(0.05)
    raise SystemExit('web_studio.py: timed out waiting for ' + what)


def main():
    if any(a in ('-h', '--help') for a in sys.argv[1:]):
        print(__doc__.strip())
        return 0
    web = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build-web'))
    song = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                           os.path.join(os.path.dirname(ROOT), 'shared', 'xm', 'song_drozerix_dream_candy.xm'))
    if not os.path.exists(song):
        print('web_studio.py: no %s: skipped' % song)
        return 0
    site = os.path.join(web, 'site')
    work = tempfile.mkdtemp(prefix='dravo-web-studio-')
    server = Server({'/': site})
    browser = Chromium()
    try:
        page = browser.new_page()
        page.call('Browser.setDownloadBehavior', behavior='allow', downloadPath=work)
        page.navigate(server.url + '/index.html')
        wait_for(page, "document.body.dataset.ready === 'true' && document.getElementById('busy').hidden",
                 'the studio to start')
        page.evaluate("""(() => {
            window.longTasks = [];
            new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => e.duration)))
                .observe({ type: 'longtask' });
        })()""")
        taken = lambda: "Number(document.body.dataset.files ?? 0)"
        settled = "document.getElementById('busy').hidden"

        def step(name, act, done, after=1.5):
            page.evaluate('longTasks.length = 0')
            start = time.time()
            act()
            wait_for(page, done, name)
            took = time.time() - start
            time.sleep(after)
            tasks = page.evaluate('longTasks.slice()')
            print('  %-34s %6.2f s  %2d long tasks, the longest %4.0f ms, %5.0f ms in all'
                  % (name, took, len(tasks), max(tasks, default=0), sum(tasks)), flush=True)
            message = page.evaluate("document.getElementById('message').hidden ? '' : "
                                    "document.getElementById('message').textContent")
            if message:
                raise SystemExit('web_studio.py: the studio says: ' + message)

        print('The studio with %s (the page\'s thread, long tasks of over 50 ms):' % os.path.basename(song))
        count = page.evaluate(taken())
        step('the song taken and packed', lambda: page.set_files('#file', [song]),
             '%s > %d && %s' % (taken(), count, settled))
        # the page's first sound makes its AudioContext: the browser's own cost, apart
        step('a sample heard (the AudioContext made)',
             lambda: page.evaluate("document.querySelector('#samples .listen-original').click()"), 'true')
        step('played', lambda: page.evaluate("document.getElementById('play').click()"),
             "/row/.test(document.getElementById('position').textContent)")
        step('switched to auto while it plays', lambda: page.evaluate("""(() => {
                const codec = document.getElementById('codec');
                codec.value = 'auto';
                codec.dispatchEvent(new Event('change'));
            })()"""), settled)
        page.evaluate("document.getElementById('stop').click()")
        page.evaluate("document.getElementById('download-pack').click()")
        packed = os.path.join(work, os.path.basename(song)[:-3] + '.pack')
        deadline = time.time() + 20
        while not os.path.exists(packed) and time.time() < deadline:
            time.sleep(0.1)
        count = page.evaluate(taken())
        step('its .pack dropped back in', lambda: page.set_files('#file', [packed]),
             '%s > %d && %s' % (taken(), count, settled))
    finally:
        browser.close()
        server.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
