#!/usr/bin/env python3
"""The site (build-web/site) in headless Chromium and Firefox, against the native build's programs:
the page's render and the worklet's audio are dravo-render's, dravo.pack's bytes are dravo-pack's,
the studio lists and downloads what the packer makes and says why a bad file is refused. Then the
npm package (build-web/dravo-VERSION.tgz) as a web project installs it (tests/web/consumer/, in
WEB_BUILD/consumer): type-checked with tsc --strict, bundled by esbuild, vite and webpack, each
bundle and vite's dev server playing in Chromium as dravo-render renders. Where the npm registry
cannot be reached, the package's cases are skipped, saying so.

usage: tests/web/test_web.py NATIVE_BUILD WEB_BUILD [BROWSER...]   (chromium, firefox: both by default)
The studio's screenshot is left in WEB_BUILD/artefacts/studio.png. Real songs come from
../shared/xm (the pack table is skipped, saying so, where it is absent)."""

import base64
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from chromium import Chromium, ChromiumError, Server  # noqa: E402
from firefox import Firefox  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SONGS = os.path.join(os.path.dirname(ROOT), 'shared', 'xm')
RENDER_SECONDS = 12

# dravo.pack options and the dravo-pack arguments that mean the same, their defaults among them
PACK_OPTIONS = [
    ('default', {}, []),
    ('pcm', {'codec': 'pcm'}, ['--codec', 'pcm']),
    ('gsm', {'codec': 'gsm'}, ['--codec', 'gsm']),
    ('auto', {'codec': 'auto'}, ['--codec', 'auto']),
    ('auto-30-alaw-1', {'codec': 'auto', 'minSnr': 30, 'instrumentCodecs': {'1': 'alaw'}},
     ['--codec', 'auto', '--min-snr', '30', '--instrument-codec', '1=alaw']),
    ('ima-gsm-2', {'codec': 'ima-adpcm', 'instrumentCodecs': {'2': 'gsm', '3': 'mulaw'}},
     ['--codec', 'ima-adpcm', '--instrument-codec', '2=gsm', '--instrument-codec', '3=mulaw']),
]


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def native_pack(native, xm, out, args):
    """dravo-pack's bytes (None when it refuses) and its messages."""
    result = run([os.path.join(native, 'dravo-pack'), 'pack', xm, out, *args])
    if result.returncode != 0:
        return None, result.stderr
    with open(out, 'rb') as f:
        return f.read(), result.stderr


def sample_table(stderr):
    """dravo-pack's sample table: (instrument, sample, codec, bytes, snr or None)."""
    rows = []
    for line in stderr.splitlines():
        m = re.match(r'^\s*(\d+)\s+(\d+)\s+(\S+)\s+(\d+)\s+(lossless|-?[\d.]+ dB)$', line)
        if m:
            snr = None if m.group(5) == 'lossless' else float(m.group(5).split()[0])
            rows.append((int(m.group(1)), int(m.group(2)), m.group(3), int(m.group(4)), snr))
    return rows


def wait_for(page, expression, what, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if page.evaluate(expression):
            return
        time.sleep(0.1)
    raise Failure('timed out waiting for %s' % what)


# The page's helpers: compare arrays, fetch bytes.
HELPERS = r"""
window.bytesOf = async (url) => new Uint8Array(await (await fetch(url)).arrayBuffer());
window.wavSamples = async (url) => new Int16Array((await bytesOf(url)).buffer.slice(44));
window.firstDifference = (a, b) => {
    if (a.length !== b.length) return `lengths ${a.length} and ${b.length}`;
    for (let k = 0; k < a.length; ++k) if (a[k] !== b[k]) return `first difference at ${k}: ${a[k]} and ${b[k]}`;
    return '';
};
window.dravoReady = import('/dravo.js').then((m) => m.loadDravo());
"""


class Suite:
    def __init__(self, native, web):
        self.native = native
        self.web = web
        self.site = os.path.join(web, 'site')
        self.data = tempfile.mkdtemp(prefix='dravo-web-test-')
        self.downloads = os.path.join(self.data, 'downloads')
        os.makedirs(self.downloads)
        self.passed = 0
        self.failed = 0
        self.skipped = 0
        self.browser_name = ''

    def case(self, name, function, *args):
        name = '%s (%s)' % (name, self.browser_name)
        try:
            function(*args)
            self.passed += 1
            print('ok      %s' % name, flush=True)
        except Skipped as e:
            self.skipped += 1
            print('skipped %s: %s' % (name, e), flush=True)
        except (Failure, ChromiumError, AssertionError) as e:
            self.failed += 1
            print('FAILED  %s: %s' % (name, e), flush=True)
        except Exception:  # a fault in the test itself counts as a failure with its trace
            self.failed += 1
            print('FAILED  %s:\n%s' % (name, traceback.format_exc()), flush=True)

    def api_page(self):
        page = self.browser.new_page(self.server.url + '/test/blank.html')
        page.evaluate(HELPERS)
        page.evaluate('dravoReady.then(() => true)')
        return page

    # ---- the player ------------------------------------------------------------------------------

    def render_equals_dravo_render(self):
        # in uneven pieces, as a host's callback asks for them
        difference = self.page.evaluate("""(async () => {
            const dravo = await dravoReady;
            const expected = await wavSamples('/data/song.wav');
            const player = dravo.open(await bytesOf('/song.pack'), 44100);
            const got = new Int16Array(expected.length);
            for (let at = 0, k = 0; at < expected.length / 2; ++k) {
                const frames = Math.min([1, 128, 4410, 1000, 8191][k % 5], expected.length / 2 - at);
                got.set(player.render(frames), 2 * at);
                at += frames;
            }
            // the events of what was handed out, from the song's first row, none lost (the
            // player keeps room for the densest song's seconds, far more than this one's)
            const kept = player.events();
            const lost = player.eventsLost();
            player.close();
            const rows = kept.filter((e) => e.kind === 'row');
            return firstDifference(got, expected) ||
                   (rows[0]?.frame === 0 && rows[0].order === 0 && rows[0].row === 0 && lost === 0 &&
                    kept.every((e, k) => k === 0 || e.frame >= kept[k - 1].frame) ? ''
                    : `events: ${kept.length}, the first ${JSON.stringify(kept[0])}, lost ${lost}`);
        })()""")
        expect(difference == '', 'player.render against dravo-render: ' + difference)

    def worklet_equals_dravo_render(self):
        # from the start, and from a frame the page's player reached by pulling: the worklet takes
        # the player over where it is
        for start in (0, 30011):
            difference = self.page.evaluate("""(async (start) => {
                const dravo = await dravoReady;
                const expected = await wavSamples('/data/song.wav');
                const player = dravo.open(await bytesOf('/song.pack'), 44100);
                if (start) player.render(start);
                const frames = 3 * 44100;
                const context = new OfflineAudioContext(2, frames, 44100);
                await dravo.play(context, player);
                const audio = await context.startRendering();
                const got = new Float32Array(2 * frames), want = new Float32Array(2 * frames);
                for (let k = 0; k < frames; ++k) {
                    got[2 * k] = audio.getChannelData(0)[k];
                    got[2 * k + 1] = audio.getChannelData(1)[k];
                    want[2 * k] = expected[2 * (start + k)] / 32768;
                    want[2 * k + 1] = expected[2 * (start + k) + 1] / 32768;
                }
                // the page follows what the worklet handed out, and takes the player back where
                // the worklet left it: after the last quantum it rendered
                const position = player.position();
                const events = player.events();
                await player.stop();
                const handed = start + Math.ceil(frames / 128) * 128;
                const after = firstDifference(player.render(2000), expected.subarray(2 * handed, 2 * handed + 4000));
                player.close();
                const followed = position.frame > start && events.some((e) => e.kind === 'row');
                return firstDifference(got, want) || (followed ? '' : 'position and events do not follow the worklet: ' +
                                                      JSON.stringify(position) + ', ' + events.length + ' events') ||
                       (after && 'after stop: ' + after);
            })(%d)""" % start)
            expect(difference == '', 'the worklet from frame %d against dravo-render: %s' % (start, difference))

    def steering_pulled(self):
        # against one pass of dravo-render (pass.wav): the pass's length, seeks forwards and
        # backwards (to a row's frame too, whose ROW comes first), pause, the end of a pass played
        # once, a seek past it, a master volume and mutes down to silence, a jump, and what is refused
        faults = self.page.evaluate("""(async () => {
            const dravo = await dravoReady;
            const pass = await wavSamples('/data/pass.wav'), frames = pass.length / 2;
            const player = dravo.open(await bytesOf('/song.pack'), 44100);
            const faults = [];
            const fault = (what, text) => text && faults.push(`${what}: ${text}`);
            const heard = (got, from) => firstDifference(got, pass.subarray(2 * from, 2 * from + got.length));
            const silent = (got) => got.every((v) => v === 0) ? '' : 'not silent';
            const refusal = (f) => { try { f(); return 'no error'; } catch (e) { return e.message; } };
            fault('duration', player.duration() !== frames && `${player.duration()}, the pass ${frames}`);
            fault('passEnd', (player.passEnd(0) !== frames || player.passEnd(1) <= frames) &&
                  `${player.passEnd(0)} ${player.passEnd(1)}`);
            const row = player.frameOf(1, 8);
            fault('frameOf', (player.frameOf(0, 0) !== 0 || row <= 0 || player.frameOf(0, 300) !== -1) &&
                  `${player.frameOf(0, 0)} ${row} ${player.frameOf(0, 300)}`);
            for (const at of [30011, 5, frames - 44100, 200001, row]) {
                player.events();
                player.seek(at);
                fault(`seek(${at})`, heard(player.render(4410), at) ||
                      (player.position().frame !== at + 4409 && `position ${player.position().frame}`));
            }
            const first = player.events()[0];
            fault('the row sought', (first?.kind !== 'row' || first.order !== 1 || first.row !== 8 || first.frame !== row) &&
                  JSON.stringify(first));
            player.pause();
            const held = player.position().frame;
            fault('paused', silent(player.render(3000)) || (!player.paused() || player.position().frame !== held) &&
                  `paused() ${player.paused()}, position ${player.position().frame}`);
            player.pause(false);
            // the position is the last frame heard: the song goes on with the next
            fault('resumed', heard(player.render(2000), held + 1) || (player.paused() && 'paused() still true'));
            player.setLoops(0);
            player.seek(frames - 3000);
            player.events();
            const last = player.render(5000), ended = player.ended(), after = player.render(100).length;
            const ends = player.events().filter((e) => e.kind === 'end');
            fault('the end', heard(last, frames - 3000) || (last.length !== 6000 || after || !ended ||
                  ends.length !== 1 || ends[0].frame !== frames - 1) &&
                  `${last.length / 2} frames, then ${after / 2}, ended() ${ended}, ${JSON.stringify(ends)}`);
            player.seek(frames + 10);
            const beyond = player.render(100).length, end = player.events();
            fault('past the end', (beyond || !player.ended() || end.length !== 1 || end[0].kind !== 'end' ||
                                   end[0].frame !== frames + 10) && `${beyond / 2} frames, ${JSON.stringify(end)}`);
            player.setLoops(-1);
            player.seek(44100);
            player.setVolume(0);
            fault('volume 0', silent(player.render(4410).subarray(2 * 2205)));
            player.setVolume(1);
            for (let c = 0; c < player.channels; ++c) player.mute(c);
            fault('every channel muted', silent(player.render(4410).subarray(2 * 2205)));
            player.events();
            player.jump(2, 4);
            // the next row, or the one after where the engine had rendered it already
            const rows = player.render(44100) && player.events().filter((e) => e.kind === 'row').slice(0, 2);
            fault('jump', !rows.some((e) => e.order === 2 && e.row === 4) && JSON.stringify(rows));
            const refused = [refusal(() => player.jump(9999, 0)), refusal(() => player.jump(0, 0, -1)),
                             refusal(() => player.seek(-1)), refusal(() => player.seek(0.5))];
            fault('refusals', !(/outside the song/.test(refused[0]) && /every/.test(refused[1]) &&
                                refused.slice(2).every((r) => /whole number/.test(r))) && refused.join('; '));
            fault('version', !/^\\d+\\.\\d+\\.\\d+$/.test(dravo.version()) && dravo.version());
            player.close();
            return faults;
        })()""")
        expect(not faults, 'steering a pulled player:\n  ' + '\n  '.join(faults))

    def steering_before_play(self):
        # controls made before dravo.play are carried into the worklet: its audio is the page's
        # own render after the same controls
        difference = self.page.evaluate("""(async () => {
            const dravo = await dravoReady;
            const packed = await bytesOf('/song.pack'), frames = 22050;
            const steer = (player) => { player.seek(123457); player.setVolume(0.5); player.mute(0); return player; };
            const pulled = steer(dravo.open(packed, 44100));
            const want = Float32Array.from(pulled.render(frames), (v) => v / 32768);
            const player = steer(dravo.open(packed, 44100));
            const context = new OfflineAudioContext(2, frames, 44100);
            await dravo.play(context, player);
            const audio = await context.startRendering();
            const got = new Float32Array(2 * frames);
            for (let k = 0; k < frames; ++k) [got[2 * k], got[2 * k + 1]] = [audio.getChannelData(0)[k], audio.getChannelData(1)[k]];
            pulled.close();
            player.close();
            return firstDifference(got, want);
        })()""")
        expect(difference == '', 'the worklet after a seek, a volume and a mute against the page\'s render: ' + difference)
    def steering_while_playing(self):
        # at quanta where the context is suspended (the message taken before it resumes; Firefox's
        # OfflineAudioContext cannot suspend): paused before play, resumed, a seek, paused, then
        # played once from near the end: silence after it, the end heard on the page
        faults = self.page.evaluate("""(async () => {
            const dravo = await dravoReady;
            const pass = await wavSamples('/data/pass.wav'), frames = pass.length / 2;
            const player = dravo.open(await bytesOf('/song.pack'), 44100);
            const part = 69 * 128, sought = 300007, near = frames - 3000;
            const want = new Float32Array(2 * 5 * part);
            const expect = (at, from, count) => {
                for (let k = 0; k < 2 * count; ++k) want[2 * at + k] = pass[2 * from + k] / 32768;
            };
            expect(part, 0, part);
            expect(2 * part, sought, part);
            expect(4 * part, near, 3000);
            player.pause();
            const context = new OfflineAudioContext(2, 5 * part, 44100);
            // a real context's output latency (441 frames): what is heard while paused and the end
            // are heard once the silence handed out has played it out
            Object.defineProperty(context, 'outputLatency', { value: 0.01 });
            const heard = [];
            const settle = () => new Promise((resolve) => setTimeout(resolve, 20));
            // what the worklet posted comes in, then the control reaches it
            const at = (k, steer) => context.suspend(k * part / 44100).then(async () => {
                await settle();
                heard.push(player.position().frame);
                steer();
                await settle();
                context.resume();
            });
            at(1, () => player.pause(false));
            at(2, () => player.seek(sought));
            at(3, () => player.pause());
            at(4, () => { player.pause(false); player.setLoops(0); player.seek(near); player.events(); });
            await dravo.play(context, player);
            const audio = await context.startRendering();
            await settle();
            const got = new Float32Array(want.length);
            for (let k = 0; k < got.length / 2; ++k) [got[2 * k], got[2 * k + 1]] = [audio.getChannelData(0)[k], audio.getChannelData(1)[k]];
            const ends = player.events().filter((e) => e.kind === 'end');
            const faults = [firstDifference(got, want)];
            // while paused the position holds, and the worklet posts it
            if (heard[3] !== sought + part - 1) faults.push(`paused at ${heard[3]}, not ${sought + part - 1}`);
            if (!player.ended() || ends.length !== 1 || ends[0].frame !== frames - 1)
                faults.push(`ended() ${player.ended()}, ${JSON.stringify(ends)}`);
            player.close();
            return faults.filter((f) => f);
        })()""")
        expect(not faults, 'steering while the worklet plays:\n  ' + '\n  '.join(faults))

    def players_are_independent(self):
        # three players on one page, pulled in turns: each renders the song as if alone
        difference = self.page.evaluate("""(async () => {
            const dravo = await dravoReady;
            const expected = await wavSamples('/data/song.wav');
            const packed = await bytesOf('/song.pack');
            const players = [0, 1, 2].map(() => dravo.open(packed, 44100));
            const frames = 44100, got = players.map(() => new Int16Array(2 * frames));
            for (let at = 0; at < frames; at += 441)
                players.forEach((p, k) => got[k].set(p.render(441), 2 * at));
            players.forEach((p) => p.close());
            return got.map((g) => firstDifference(g, expected.subarray(0, 2 * frames))).join('');
        })()""")
        expect(difference == '', 'players side by side: ' + difference)

    def player_refusals(self):
        reasons = self.page.evaluate("""(async () => {
            const dravo = await dravoReady;
            const packed = await bytesOf('/song.pack');
            const reason = (f) => { try { f(); return 'no error'; } catch (e) { return e.message; } };
            const cut = packed.slice(0, 300);
            const player = dravo.open(packed, 48000);
            let rate;
            try { await dravo.play(new OfflineAudioContext(2, 128, 44100), player); rate = 'no error'; }
            catch (e) { rate = e.message; }
            player.close();
            return { cut: reason(() => dravo.open(cut, 44100)), rate,
                     slow: reason(() => dravo.open(packed, 4000)),
                     closed: reason(() => player.render(10)) };
        })()""")
        expect(reasons['cut'].startswith('not a well-formed packed song: byte '), 'a cut song: ' + reasons['cut'])
        expect('44100' in reasons['rate'] and '48000' in reasons['rate'], 'a context at another rate: ' + reasons['rate'])
        expect('8000' in reasons['slow'], 'a rate out of range: ' + reasons['slow'])
        expect('closed' in reasons['closed'], 'a closed player: ' + reasons['closed'])

    def bytes_in_every_form(self):
        # a song as a page may hold it: an ArrayBuffer, a view at an offset into a larger one, a
        # DataView; each plays as the Uint8Array does, and the packer takes the same forms
        faults = self.page.evaluate("""(async () => {
            const dravo = await dravoReady;
            const packed = await bytesOf('/song.pack');
            const padded = new Uint8Array(packed.length + 7);
            padded.set(packed, 5);
            const want = dravo.open(packed, 44100).render(4410);
            const forms = { ArrayBuffer: packed.slice().buffer, Int8Array: new Int8Array(padded.buffer, 5, packed.length),
                            DataView: new DataView(padded.buffer, 5, packed.length), subarray: padded.subarray(5, 5 + packed.length) };
            const faults = [];
            for (const [name, form] of Object.entries(forms)) {
                const got = dravo.open(form, 44100).render(4410);
                if (firstDifference(got, want)) faults.push(`${name}: ${firstDifference(got, want)}`);
            }
            for (const [name, form] of Object.entries({ string: 'song', array: [0, 1, 2], nothing: undefined }))
                try { dravo.open(form); faults.push(`${name}: no error`); }
                catch (e) { if (!(e instanceof TypeError) || !/ArrayBuffer, a typed array or a DataView/.test(e.message)) faults.push(`${name}: ${e.message}`); }
            const xm = await dravo.unpack(new DataView(packed.buffer));
            const options = { codec: 'alaw' };
            const [a, b] = [await dravo.pack(xm.buffer, options), await dravo.pack(new DataView(xm.buffer), options)];
            if (firstDifference(a.packed, b.packed)) faults.push('pack: an ArrayBuffer and a DataView differ');
            return faults;
        })()""")
        expect(not faults, 'the forms of bytes:\n  ' + '\n  '.join(faults))

    def one_engine(self):
        # while a node plays the player, the worklet's engine is the player: a seek made then is
        # heard from the worklet and carried back by stop(), for the page's engine to go on from;
        # the page's engine renders nothing meanwhile, the song's facts still answer, and paused()
        # answers what was asked
        faults = self.page.evaluate("""(async () => {
            const dravo = await dravoReady;
            const expected = await wavSamples('/data/song.wav');
            const player = dravo.open(await bytesOf('/song.pack'), 44100);
            const duration = player.duration(), row = player.frameOf(1, 8);
            const frames = 10000, sought = 123457;
            const context = new OfflineAudioContext(2, frames, 44100);
            await dravo.play(context, player);
            player.seek(sought);
            player.pause();
            const paused = player.paused();
            player.pause(false);
            // the messages reach the worklet before its first quantum (Firefox renders an offline
            // context's quanta without taking the worklet's messages between them)
            await new Promise((resolve) => setTimeout(resolve, 200));
            const faults = [];
            const refusal = (f) => { try { f(); return 'no error'; } catch (e) { return e.message; } };
            for (const [what, f] of [['render', () => player.render(10)], ['setLatency', () => player.setLatency(10)]])
                if (!/stop it first/.test(refusal(f))) faults.push(`${what} while the node plays: ${refusal(f)}`);
            if (player.duration() !== duration || player.frameOf(1, 8) !== row || !paused || player.paused())
                faults.push(`the song's facts ${player.duration()} ${player.frameOf(1, 8)}, paused() ${paused} ${player.paused()}`);
            const audio = await context.startRendering();
            const got = new Float32Array(2 * frames), want = new Float32Array(2 * frames);
            for (let k = 0; k < frames; ++k) {
                [got[2 * k], got[2 * k + 1]] = [audio.getChannelData(0)[k], audio.getChannelData(1)[k]];
                [want[2 * k], want[2 * k + 1]] = [expected[2 * (sought + k)] / 32768, expected[2 * (sought + k) + 1] / 32768];
            }
            const heard = firstDifference(got, want);
            if (heard) faults.push(`the worklet after a seek made while it plays: ${heard}`);
            await player.stop();
            const handed = sought + Math.ceil(frames / 128) * 128;
            const after = firstDifference(player.render(2000), expected.subarray(2 * handed, 2 * handed + 4000));
            if (after) faults.push(`the page's engine after stop: ${after}`);
            player.close();
            return faults;
        })()""")
        expect(not faults, 'one engine while a node plays:\n  ' + '\n  '.join(faults))

    def misplaced_files(self):
        # a module that is not where dravo.js looks: the error names the URL, what came (a 404 page,
        # a dev server's page served in its place) and what to do; so does a worklet that does not load
        os.makedirs(os.path.join(self.data, 'fallback'), exist_ok=True)
        with open(os.path.join(self.data, 'fallback', 'dravo-player.wasm'), 'w') as f:
            f.write('<!doctype html>\n<title>a dev server</title>\n')
        os.makedirs(os.path.join(self.data, 'wasm-only'), exist_ok=True)
        shutil.copy(os.path.join(self.site, 'dravo-player.wasm'), os.path.join(self.data, 'wasm-only'))
        reasons = self.page.evaluate("""(async () => {
            const { loadDravo } = await import('/dravo.js');
            const reason = async (f) => { try { await f(); return 'no error'; } catch (e) { return e.message; } };
            const dravo = await loadDravo({ base: '/data/wasm-only/' });
            const player = dravo.open(await bytesOf('/song.pack'), 44100);
            return [await reason(() => loadDravo({ base: '/nowhere/' })), await reason(() => loadDravo({ base: '/data/fallback/' })),
                    await reason(() => dravo.play(new OfflineAudioContext(2, 128, 44100), player))];
        })()""")
        url = self.server.url
        for reason, wants in zip(reasons, [
                [url + '/nowhere/dravo-player.wasm', ' 404 ', 'not WebAssembly', 'loadDravo({ base })'],
                [url + '/data/fallback/dravo-player.wasm', ' 200 ', '<!doctype html>', 'not WebAssembly'],
                [url + '/data/wasm-only/dravo-worklet.js', 'did not load as the worklet', 'loadDravo({ base })']]):
            expect(all(w in reason for w in wants), 'a misplaced file: "%s" (wanted %s)' % (reason, wants))

    def gesture(self):
        # without the test's autoplay switch a context starts suspended: dravo.play says so, and the
        # first click resumes it
        browser = Chromium(exclude=['--autoplay-policy=no-user-gesture-required'])
        try:
            page = browser.new_page(self.server.url + '/test/blank.html')
            page.evaluate(HELPERS)
            before = page.evaluate("""(async () => {
                const dravo = await dravoReady;
                window.context = new AudioContext();
                const player = dravo.open(await bytesOf('/song.pack'), context.sampleRate);
                const node = await dravo.play(context, player);
                return { state: context.state, needsGesture: !!node.needsGesture };
            })()""")
            expect(before == {'state': 'suspended', 'needsGesture': True}, 'before a gesture: %s' % before)
            expect(any('click' in line for line in page.console()), 'no word of the gesture on the console')
            for kind in ('mousePressed', 'mouseReleased'):
                page.call('Input.dispatchMouseEvent', type=kind, x=10, y=10, button='left', clickCount=1)
            wait_for(page, "context.state === 'running'", 'the context to resume after a click', 10)
        finally:
            browser.close()

    # ---- the packer ------------------------------------------------------------------------------

    def pack_table(self):
        songs = sorted(f for f in os.listdir(SONGS) if f.endswith('.xm'))
        mismatches = []
        for song in songs:
            shutil.copy(os.path.join(SONGS, song), os.path.join(self.data, song))
            for name, options, args in PACK_OPTIONS:
                expected, _ = native_pack(self.native, os.path.join(SONGS, song),
                                          os.path.join(self.data, '%s.%s.pack' % (song, name)), args)
                got = self.page.evaluate("""(async (song, name, options) => {
                    const dravo = await dravoReady;
                    const xm = await bytesOf('/data/' + song);
                    let packed;
                    try { packed = (await dravo.pack(xm, options)).packed; } catch (e) { return 'refused: ' + e.message; }
                    const expected = await fetch(`/data/${song}.${name}.pack`);
                    if (!expected.ok) return 'packed where dravo-pack refuses';
                    return firstDifference(packed, new Uint8Array(await expected.arrayBuffer()));
                })(%s, %s, %s)""" % (json.dumps(song), json.dumps(name), json.dumps(options)))
                if expected is None and got.startswith('refused: '):
                    continue
                if got:
                    mismatches.append('%s %s: %s' % (song, name, got))
        expect(not mismatches, 'dravo.pack against dravo-pack:\n  ' + '\n  '.join(mismatches))

    def pack_refusals(self):
        # the packer's own reasons, as dravo-pack gives them
        with open(os.path.join(SONGS, 'libxm_arpeggio.xm'), 'rb') as f:
            song = f.read()
        cases = {'not-an-xm.xm': b'This is not an Extended Module.\n' * 10, 'cut.xm': song[:len(song) // 2]}
        for name, data in cases.items():
            path = os.path.join(self.data, name)
            with open(path, 'wb') as f:
                f.write(data)
            _, stderr = native_pack(self.native, path, path + '.pack', [])
            reason = stderr.strip().splitlines()[-1].split(': ', 2)[-1]
            got = self.page.evaluate("""(async (name) => {
                const dravo = await dravoReady;
                try { await dravo.pack(await bytesOf('/data/' + name), {}); return 'no error'; }
                catch (e) { return e.message; }
            })(%s)""" % json.dumps(name))
            expect(got == reason, '%s: the page says "%s", dravo-pack "%s"' % (name, got, reason))
        options = self.page.evaluate("""(async () => {
            const dravo = await dravoReady;
            const xm = await bytesOf('/data/cut.xm');
            const reasons = [];
            for (const options of [{ codec: 'mp3' }, { minSnr: 500 }, { instrumentCodecs: { 0: 'gsm' } }])
                try { await dravo.pack(xm, options); reasons.push('no error'); } catch (e) { reasons.push(e.message); }
            return reasons;
        })()""")
        expect(options[0].startswith('unknown codec "mp3"') and 'minSnr' in options[1] and '1..128' in options[2],
               'options refused: %s' % options)

    # ---- the studio ------------------------------------------------------------------------------

    def studio_open(self, page, path):
        files = page.evaluate("Number(document.body.dataset.files ?? 0)")
        page.set_files('#file', [path])
        wait_for(page, "Number(document.body.dataset.files ?? 0) > %d" % files, 'the studio to take ' + path)

    def studio(self):
        can_play = self.browser_name == 'chromium'  # Firefox finds no audio device here
        page = self.browser.new_page()
        self.browser.allow_downloads(page, self.downloads)
        page.navigate(self.server.url + '/index.html')
        wait_for(page, "document.body.dataset.ready === 'true' && document.getElementById('busy').hidden",
                 'the studio to start')
        # the carried song, a .pack: kept as it came, its SNR said to be against its own decoding
        with open(os.path.join(self.site, 'song.pack'), 'rb') as f:
            carried = f.read()
        expect(self.download(page, 'download-pack', 'song.pack') == carried,
               'the carried .pack downloads as other bytes than it came as')
        basis = page.evaluate("document.getElementById('snr-basis').textContent")
        expect('its own decoding' in basis, 'a dropped .pack\'s SNR is not said to be against its own decoding: "%s"'
               % basis)
        # every codec named from here on: dravo-pack's default may change, the studio's stays
        self.studio_select(page, '#codec', 'gsm')
        expect(page.evaluate("document.getElementById('snr-basis').textContent") == '',
               'a repacked song\'s SNR still said to be against its own decoding')
        song = os.path.join(SONGS, 'song_drozerix_dream_candy.xm')
        self.studio_open(page, song)
        rows = page.evaluate("""Array.from(document.querySelectorAll('#samples tbody tr'), (tr) => [
            +tr.dataset.instrument, +tr.dataset.sample, tr.dataset.codec, +tr.querySelector('.bytes').textContent.replace(/,/g, ''),
            tr.querySelector('.snr').textContent])""")
        _, stderr = native_pack(self.native, song, os.path.join(self.data, 'studio-gsm.pack'), ['--codec', 'gsm'])
        table = sample_table(stderr)
        expect(len(rows) == len(table) and len(rows) > 0, 'the studio lists %d samples, dravo-pack %d' % (len(rows), len(table)))
        for row, native in zip(rows, table):
            snr = None if row[4] == 'lossless' else float(row[4].split()[0])
            expect(tuple(row[:4]) == native[:4] and (snr == native[4] or abs(snr - native[4]) < 0.051),
                   'a sample row: the studio %s, dravo-pack %s' % (row, native))
        # the samples gsm keeps under the floor of 20 dB, and only they, are marked
        marked = page.evaluate("""Array.from(document.querySelectorAll('#samples tbody tr'),
            (tr) => tr.querySelector('.snr').classList.contains('under-floor'))""")
        under = [native[4] is not None and native[4] < 20 for native in table]
        expect(marked == under and any(under), 'the studio marks %s under the floor, dravo-pack finds %s' % (marked, under))
        bar = "document.getElementById('seek')"
        instrument = rows[1][0]
        select = 'tr[data-instrument="%d"] select.codec' % instrument
        if can_play:
            # the song as packed, playing: the position moves on and the meters show; the screenshot
            # keeps the studio as it looks then
            page.evaluate("document.getElementById('play').click()")
            wait_for(page, "/row/.test(document.getElementById('position').textContent)", 'the song to play', 20)
            first = page.evaluate("document.getElementById('position').textContent")
            time.sleep(1.5)
            later = page.evaluate("document.getElementById('position').textContent")
            expect(later != first and page.evaluate("getComputedStyle(document.getElementById('meters')).display !== 'none'"),
                   'the position stands at "%s" while the song plays' % later)
            page.screenshot(os.path.join(self.web, 'artefacts', 'studio.png'))
            # a codec for one instrument: the song plays on as packed anew, from where it was
            heard = page.evaluate("document.getElementById('position').textContent")
            self.studio_select(page, select, 'alaw')
            time.sleep(1)
            now = page.evaluate("document.getElementById('position').textContent")
            seconds = lambda text: int(text.split(' · ')[-1].split(':')[0]) * 60 + int(text.split(':')[-1])
            expect(seconds(now) >= seconds(heard) + 1, 'after the codec change the song started again: "%s", then "%s"'
                   % (heard, now))
            # the pause button holds the song; the seek bar takes it elsewhere, heard once it plays on
            page.evaluate("document.getElementById('pause').click()")
            time.sleep(0.3)
            held = page.evaluate(bar + ".value")
            time.sleep(0.5)
            expect(page.evaluate(bar + ".value") == held and
                   'Resume' in page.evaluate("document.getElementById('pause').textContent"),
                   'paused, the seek bar moved from %s to %s' % (held, page.evaluate(bar + ".value")))
            page.evaluate("""(() => {
                const bar = %s;
                bar.value = Math.round(bar.max * 0.9);
                bar.dispatchEvent(new Event('input'));
                document.getElementById('pause').click();
            })()""" % bar)
            wait_for(page, "Number(%s.value) >= %s.max * 0.9" % (bar, bar), 'the song to go on from the frame sought', 5)
            # stopped: the meters go, the bar goes back to the start
            page.evaluate("document.getElementById('stop').click()")
            time.sleep(0.2)
            expect(page.evaluate("getComputedStyle(document.getElementById('meters')).display === 'none' && "
                                 "Number(%s.value) === 0" % bar),
                   'after Stop the meters show or the seek bar stands at %s' % page.evaluate(bar + '.value'))
        else:
            self.studio_select(page, select, 'alaw')
            # no audio device: after the click the page says so, and asks for no more clicks
            page.evaluate("document.getElementById('play').click()")
            wait_for(page, "!document.getElementById('no-device').hidden", 'the page to say it has no audio device', 10)
            expect(page.evaluate("document.getElementById('gesture').hidden"), 'without a device the page asks for a click')
        expected, _ = native_pack(self.native, song, os.path.join(self.data, 'studio-alaw.pack'),
                                  ['--codec', 'gsm', '--instrument-codec', '%d=alaw' % instrument])
        name = os.path.basename(song)[:-3]
        downloaded = self.download(page, 'download-pack', name + '.pack')
        expect(downloaded == expected, 'the downloaded .pack is not dravo-pack\'s with --instrument-codec %d=alaw'
               % instrument)
        header = self.download(page, 'download-header', name + '.h').decode()
        listed = bytes(int(b, 16) for b in re.findall(r'0x([0-9a-f]{2})', header))
        expect(listed[:-1] == expected and listed[-1] == 0 and
               'static const size_t %s_size = %d;' % (name, len(expected)) in header,
               'the C header does not hold the packed bytes')
        # the .pack dropped back in: kept as it is, downloaded as the same bytes
        self.studio_open(page, os.path.join(self.downloads, name + '.pack'))
        expect(self.download(page, 'download-pack', name + '.pack') == expected,
               'a .pack dropped back in downloads as other bytes')

        # bad files: the reason on the page, and the page works on
        with open(os.path.join(SONGS, 'libxm_tremolo.xm'), 'rb') as f:
            tremolo = f.read()
        for file_name, data in [('text.xm', b'no module here\n'), ('cut.xm', tremolo[:700]),
                                ('cut.pack', carried[:len(carried) // 2])]:
            path = os.path.join(self.data, file_name)
            with open(path, 'wb') as f:
                f.write(data)
            if file_name.endswith('.pack'):
                reason = run([os.path.join(self.native, 'dravo-pack'), 'check', path]).stderr.strip()
            else:
                _, stderr = native_pack(self.native, path, path + '.out', [])
                reason = stderr.strip().splitlines()[-1]
            reason = reason.split(': ', 2)[-1]
            self.studio_open(page, path)
            message = page.evaluate("document.getElementById('message').textContent")
            expect(message == '%s: %s' % (file_name, reason),
                   '%s: the page says "%s", the packer "%s"' % (file_name, message, reason))
        # one larger than the studio reads into memory (a sparse file: nothing is written)
        huge = os.path.join(self.data, 'huge.xm')
        with open(huge, 'wb') as f:
            f.truncate(300 * 1024 * 1024)
        self.studio_open(page, huge)
        message = page.evaluate("document.getElementById('message').textContent")
        expect(message == 'huge.xm: 314,572,800 bytes is more than the studio reads (256 MB)',
               'huge.xm: the page says "%s"' % message)
        self.studio_open(page, os.path.join(SONGS, 'libxm_tremolo.xm'))
        expect(page.evaluate("document.getElementById('message').hidden && "
                             "document.querySelectorAll('#samples tbody tr').length === 1"),
               'the studio does not take a good file after bad ones')
        errors = [line for line in page.console() if line.startswith(('uncaught', 'error'))]
        expect(not errors, 'the page\'s console: %s' % errors)
        # everything it used came from the site
        fetched = page.evaluate("[location.href, ...performance.getEntriesByType('resource').map((e) => e.name)]")
        elsewhere = sorted(u for u in fetched if not u.startswith((self.server.url + '/', 'blob:', 'data:')))
        expect(not elsewhere, 'the studio fetched from outside the site: %s' % elsewhere)

    def studio_select(self, page, selector, value):
        """Chooses a codec in the studio and waits for the repack."""
        page.evaluate("""(() => {
            const select = document.querySelector(%s);
            select.value = %s;
            select.dispatchEvent(new Event('change'));
        })()""" % (json.dumps(selector), json.dumps(value)))
        wait_for(page, "document.getElementById('busy').hidden", 'the studio to pack with ' + value)

    def download(self, page, button, name):
        path = os.path.join(self.downloads, name)
        if os.path.exists(path):
            os.remove(path)
        page.evaluate("document.getElementById('%s').click()" % button)
        deadline = time.time() + 20
        while time.time() < deadline:
            if os.path.exists(path) and not any(os.path.exists(path + part) for part in ('.crdownload', '.part')):
                time.sleep(0.1)
                with open(path, 'rb') as f:
                    return f.read()
            time.sleep(0.1)
        raise Failure('no download of ' + name)

    # ---- the npm package, as a web project installs it -------------------------------------------

    def consumer_setup(self):
        """The consumer project in WEB_BUILD/consumer with its pinned bundlers and the package's
        tarball installed by npm (skipped where the registry is out of reach)."""
        if not getattr(self, 'tarball', None):
            raise Failure('no npm package to install')
        source = os.path.join(HERE, 'consumer')
        self.consumer = os.path.join(self.web, 'consumer')
        os.makedirs(self.consumer, exist_ok=True)
        for name in os.listdir(self.consumer):
            if name != 'node_modules':
                path = os.path.join(self.consumer, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        for name in os.listdir(source):
            if name != 'node_modules':
                copy = shutil.copytree if os.path.isdir(os.path.join(source, name)) else shutil.copy
                copy(os.path.join(source, name), os.path.join(self.consumer, name))
        npm = ['npm', '--no-audit', '--no-fund', '--ignore-scripts']
        started = time.time()
        # the registry asked once, quickly; out of reach, npm's cache may still hold the bundlers
        try:
            ping = run(['npm', 'ping', '--fetch-retries=0', '--fetch-timeout=20000'], cwd=self.consumer, timeout=60)
            said = [line for line in ping.stderr.splitlines() if 'npm error' in line and ' log ' not in line]
            unreachable = ping.returncode != 0 and (said or ['npm error ?'])[0].split('npm error ', 1)[-1]
        except subprocess.TimeoutExpired:
            unreachable = 'no answer in 60 s'
        installed = run(npm[:1] + ['ci'] + npm[1:] + ['--offline' if unreachable else '--prefer-offline'],
                        cwd=self.consumer, timeout=600)
        if installed.returncode != 0:
            if unreachable:
                self.unreachable = ('the npm registry cannot be reached (npm ping: %s) and npm\'s cache lacks '
                                    'the bundlers: no bundler builds' % unreachable)
                raise Skipped(self.unreachable)
            raise Failure('npm ci in %s:\n%s' % (self.consumer, installed.stderr))
        npm.append('--offline' if unreachable else '--prefer-offline')
        installed = run(npm[:1] + ['install', '--no-save'] + npm[1:] + [self.tarball], cwd=self.consumer, timeout=600)
        if installed.returncode != 0:
            raise Failure('npm install %s:\n%s' % (self.tarball, installed.stderr))
        print('        the consumer project installed in %.0f s' % (time.time() - started), flush=True)
        # the references its page checks against
        shutil.copy(os.path.join(self.site, 'song.pack'), self.data)
        tool = os.path.join(self.native, 'dravo-pack')
        for args in (['unpack', os.path.join(self.site, 'song.pack'), os.path.join(self.data, 'song.xm')],
                     ['pack', os.path.join(self.data, 'song.xm'), os.path.join(self.data, 'song.ima-adpcm.pack'),
                      '--codec', 'ima-adpcm']):
            if run([tool, *args]).returncode != 0:
                raise Failure('dravo-pack %s failed' % args[0])
        return True

    def package_holds_the_player(self):
        # the site's files as they are, the type declarations, and the project's version
        tarballs = [f for f in os.listdir(self.web) if re.match(r'^dravo-.*\.tgz$', f)]
        expect(len(tarballs) == 1, 'not one npm package in %s but %s (npm missing when the site was built?)'
               % (self.web, tarballs))
        self.tarball = os.path.join(self.web, tarballs[0])
        with tarfile.open(self.tarball) as tar:
            files = {m.name.split('/', 1)[1]: tar.extractfile(m).read() for m in tar.getmembers() if m.isfile()}
        manifest = json.loads(files['package.json'])
        version = run([os.path.join(self.native, 'dravo-pack'), '--version']).stdout.split()[-1]
        expect(manifest['version'] == version and self.tarball.endswith('dravo-%s.tgz' % version),
               'package.json says %s, dravo-pack --version %s' % (manifest['version'], version))
        expect(manifest['type'] == 'module' and set(manifest['exports']) >= {'.', './pack'} and
               manifest['sideEffects'] is False and manifest['types'] == './dravo.d.ts', 'package.json: %s' % manifest)
        for name in ('dravo.js', 'dravo-worklet.js', 'dravo-player.wasm', 'dravo-pack.js', 'dravo-pack-worker.js',
                     'dravo-studio.wasm'):
            with open(os.path.join(self.site, name), 'rb') as f:
                expect(files.get(name) == f.read(), '%s in the package is not the site\'s' % name)
        expect({'dravo.d.ts', 'dravo-pack.d.ts', 'README.md'} <= set(files), 'the package holds %s' % sorted(files))

    def package_type_checks(self):
        checked = run([os.path.join(self.consumer, 'node_modules', '.bin', 'tsc'), '-p', '.'], cwd=self.consumer)
        expect(checked.returncode == 0, 'tsc --strict on a use of every call:\n' + checked.stdout + checked.stderr)

    def page_checks(self, url, what):
        """The consumer's page at url: the faults it finds (none) and what its console says."""
        page = self.browser.new_page()
        try:
            page.navigate(url)
            faults = page.evaluate('window.consumer')
            errors = [line for line in page.console() if line.startswith(('uncaught', 'error'))]
        finally:
            page.close()
        expect(faults == [] and not errors, '%s:\n  %s' % (what, '\n  '.join((faults or []) + errors)))

    def package_bundles(self, bundler):
        built = run(['node', 'build.mjs', bundler], cwd=self.consumer, timeout=600)
        said = (built.stdout + built.stderr).strip()
        expect(built.returncode == 0 and not said, '%s bundles with a word to say:\n%s' % (bundler, said))
        # every file once: the player's script, its worklet and the packer (inline data: URLs
        # read too), each module
        out = os.path.join(self.consumer, 'dist', bundler)
        scripts, modules = [], []
        for folder, _, names in os.walk(out):
            for name in names:
                with open(os.path.join(folder, name), 'rb') as f:
                    data = f.read()
                (modules if data[:4] == b'\0asm' else scripts).append(data)
        for data in list(scripts):
            for inline in re.findall(rb'data:text/javascript;base64,([A-Za-z0-9+/=]+)', data):
                scripts.append(base64.b64decode(inline))
        for marker in (b'stop it first', b'registerProcessor', b'the packer failed', b'the packer stopped'):
            count = sum(marker in data for data in scripts)
            expect(count == 1, '%s: %d scripts hold "%s"' % (bundler, count, marker.decode()))
        for name in ('dravo-player.wasm', 'dravo-studio.wasm'):
            with open(os.path.join(self.site, name), 'rb') as f:
                module = f.read()
            expect(modules.count(module) == 1, '%s: %s %d times' % (bundler, name, modules.count(module)))
        expect(not any(b'stop it first' in d and b'the packer failed' in d for d in scripts),
               '%s: the packer is in the player\'s script' % bundler)
        server = Server({'/': out, '/data/': self.data})
        try:
            self.page_checks('%s/index.html?data=%s/data/' % (server.url, server.url), 'the %s bundle' % bundler)
        finally:
            server.close()

    def vite_dev(self):
        with socket.socket() as s:
            s.bind(('127.0.0.1', 0))
            port = s.getsockname()[1]
        server = Server({'/data/': self.data})
        vite = subprocess.Popen([os.path.join(self.consumer, 'node_modules', '.bin', 'vite'), '--port', str(port),
                                 '--strictPort', '--host', '127.0.0.1'], cwd=self.consumer, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, start_new_session=True)
        try:
            deadline = time.time() + 60
            while True:
                try:
                    socket.create_connection(('127.0.0.1', port), timeout=1).close()
                    break
                except OSError:
                    if vite.poll() is not None or time.time() > deadline:
                        raise Failure('vite did not serve: %s' % vite.stdout.read().decode())
                    time.sleep(0.2)
            self.page_checks('http://127.0.0.1:%d/?data=%s/data/' % (port, server.url), 'the page vite dev serves')
        finally:
            os.killpg(vite.pid, signal.SIGTERM)
            vite.wait()
            server.close()

    # ---- the run ---------------------------------------------------------------------------------

    def main(self, browsers):
        render = run([os.path.join(self.native, 'dravo-render'), '--song', os.path.join(self.site, 'song.pack'),
                      '--seconds', str(RENDER_SECONDS), os.path.join(self.data, 'song.wav')])
        if render.returncode != 0:
            raise SystemExit('dravo-render: ' + render.stderr)
        # one pass, as a player with setLoops(0) plays it
        render = run([os.path.join(self.native, 'dravo-render'), '--song', os.path.join(self.site, 'song.pack'),
                      os.path.join(self.data, 'pass.wav')])
        if render.returncode != 0:
            raise SystemExit('dravo-render: ' + render.stderr)
        os.makedirs(os.path.join(self.web, 'artefacts'), exist_ok=True)
        self.server = Server({'/': self.site, '/data/': self.data, '/test/': HERE})
        both = ('chromium', 'firefox')
        cases = [
            ('Player.RenderEqualsDravoRender', self.render_equals_dravo_render, both),
            ('Player.WorkletAudioEqualsDravoRender', self.worklet_equals_dravo_render, both),
            ('Player.SteeringPulled', self.steering_pulled, both),
            ('Player.SteeringBeforePlayReachesTheWorklet', self.steering_before_play, both),
            ('Player.SteeringWhilePlayingReachesTheWorklet', self.steering_while_playing, ('chromium',)),
            ('Player.OneEngineWhileANodePlays', self.one_engine, both),
            ('Player.PlayersAreIndependent', self.players_are_independent, both),
            ('Player.TakesBytesInEveryForm', self.bytes_in_every_form, both),
            ('Player.RefusalsSayWhy', self.player_refusals, both),
            ('Player.MisplacedFilesSayWhatCame', self.misplaced_files, both),
            ('Player.ResumesOnTheFirstGesture', self.gesture, ('chromium',)),
        ]
        if os.path.isdir(SONGS):
            cases += [('Pack.EqualsDravoPack', self.pack_table, both),
                      ('Pack.RefusalsAreThePackers', self.pack_refusals, both),
                      ('Studio.ListsPlaysPacksAndDownloads', self.studio, both)]
        else:
            print('skipped the packer and the studio: no songs in %s' % SONGS)
        try:
            for name in browsers:
                started = time.time()
                self.browser_name = name
                self.browser = Chromium() if name == 'chromium' else Firefox(downloads=self.downloads)
                try:
                    self.page = self.api_page()
                    for case in cases:
                        if name in case[2]:
                            self.case(*case[:2])
                    if name == 'chromium':
                        self.package_cases()
                finally:
                    self.browser.close()
                print('        %s: %.0f s' % (name, time.time() - started), flush=True)
        finally:
            self.server.close()
            shutil.rmtree(self.data, ignore_errors=True)
        print('screenshot: %s' % os.path.join(self.web, 'artefacts', 'studio.png'))
        print('%d passed, %d failed, %d skipped' % (self.passed, self.failed, self.skipped))
        return 1 if self.failed else 0

    def package_cases(self):
        started = time.time()
        self.browser_name = 'npm'
        self.case('Package.HoldsThePlayersFiles', self.package_holds_the_player)
        ready = []
        self.case('Package.InstallsWithNpm', lambda: ready.append(self.consumer_setup()))
        self.browser_name = 'chromium'
        for name, function in [('Package.TypeChecksEveryCall', self.package_type_checks),
                               ('Package.BundlesWithEsbuild', lambda: self.package_bundles('esbuild')),
                               ('Package.BundlesWithVite', lambda: self.package_bundles('vite')),
                               ('Package.BundlesWithWebpack', lambda: self.package_bundles('webpack')),
                               ('Package.ViteDevServerPlays', self.vite_dev)]:
            def guarded(function=function):
                if not ready:
                    raise Skipped(getattr(self, 'unreachable', 'the consumer project is not installed'))
                function()
            self.case(name, guarded)
        print('        the package: %.0f s' % (time.time() - started), flush=True)


if __name__ == '__main__':
    browsers = sys.argv[3:] or ['chromium', 'firefox']
    if len(sys.argv) < 3 or sys.argv[1] in ('-h', '--help') or not set(browsers) <= {'chromium', 'firefox'}:
        print(__doc__.strip())
        sys.exit(0 if len(sys.argv) == 2 and sys.argv[1] in ('-h', '--help') else 2)
    sys.exit(Suite(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])).main(browsers))
