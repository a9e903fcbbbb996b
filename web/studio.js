// The packing studio: an .xm (or a .pack) in, every sample with its codec, bytes and
// signal-to-noise ratio, the packer's warnings, each sample heard and seen as it was and as the
// codec gives it back, the whole song played as packed, and the .pack or a C header out.
import { loadDravo } from './dravo.js';

const $ = (id) => document.getElementById(id);
const codecNames = { alaw: 'A-law', mulaw: 'mu-law', 'ms-adpcm': 'Microsoft ADPCM', 'ima-adpcm': 'IMA ADPCM',
                     gsm: 'GSM 6.10', truespeech: 'TrueSpeech', pcm: 'kept whole (pcm)' };
const largest = 256 * 1024 * 1024; // what the studio reads into memory at most

const state = {
    dravo: null,
    name: '',        // the file's name
    xm: null,        // the XM bytes being packed (a dropped .pack, unpacked)
    result: null,    // the last pack: { packed, samples, warnings }
    dropped: false,  // result.packed is a dropped .pack, as it came (until a codec changes)
    instrumentCodecs: {},
    context: null,
    player: null,
    offset: 0,       // the song frame heard less its frame in the first pass (a later pass's)
    sought: null,    // a frame sought while paused, which is heard once the song plays on
    source: null,    // the sample being heard
    deviceWait: 0,   // the wait, after a click, for the context to run
    noDevice: false, // it did not: there is no audio device
    meters: [],
    packing: 0,      // the latest request: older answers are dropped
};

function showMessage(text) {
    $('message').textContent = text;
    $('message').hidden = !text;
}

function audioContext() {
    // created inside a click, which lets it start at once; resumed on the next gesture otherwise
    if (!state.context) {
        state.context = new AudioContext();
        state.context.addEventListener('statechange', showGesture);
    }
    if (state.context.state === 'suspended') state.context.resume();
    awaitDevice();
    showGesture();
    return state.context;
}

// A context still suspended a moment after a click asked it to resume has no device to play on
// (the browser found none): the page says so, and asks for no more clicks.
function awaitDevice() {
    if (state.context.state !== 'suspended' || state.deviceWait) return;
    state.deviceWait = setTimeout(() => {
        state.deviceWait = 0;
        state.noDevice = state.context.state === 'suspended';
        showGesture();
    }, 1500);
}

function showGesture() {
    const held = state.context?.state === 'suspended';
    if (!held) state.noDevice = false;
    $('gesture').hidden = !held || state.noDevice;
    $('no-device').hidden = !held || !state.noDevice;
}

const kilobytes = (n) => n < 10240 ? `${n.toLocaleString('en')} bytes` : `${(n / 1024).toFixed(1)} KB`;

async function gzipSize(bytes) {
    if (typeof CompressionStream !== 'function') return null;
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('gzip'));
    return (await new Response(stream).arrayBuffer()).byteLength;
}

// ---- reading a file ----------------------------------------------------------------------------

async function openFile(file) {
    if (!file) return;
    showMessage('');
    try {
        if (file.size > largest)
            throw new Error(`${file.size.toLocaleString('en')} bytes is more than the studio reads (256 MB)`);
        const bytes = new Uint8Array(await file.arrayBuffer());
        // a .pack is kept as it came: its table is a pack of what it decodes to, each sample in the
        // codec its name says (unpack names them so), as the song says
        if (/\.pack$/i.test(file.name)) {
            $('codec').value = '';
            await repack(await state.dravo.unpack(bytes), file.name, {}, bytes);
        } else {
            await repack(bytes, file.name, {});
        }
    } catch (e) {
        showMessage(`${file.name}: ${e.message}`);
    }
    // files taken so far, packed or refused (for whoever drives the page)
    document.body.dataset.files = Number(document.body.dataset.files ?? 0) + 1;
}

function symbolOf(name) {
    const base = name.replace(/\.[^.]*$/, '').replace(/[^A-Za-z0-9_]/g, '_');
    return /^[A-Za-z_]/.test(base) ? base : `song_${base}`;
}

// ---- packing -----------------------------------------------------------------------------------

function packOptions(instrumentCodecs) {
    const options = { minSnr: Number($('min-snr').value), instrumentCodecs, pcm: true };
    if ($('codec').value) options.codec = $('codec').value;
    return options;
}

// Packs xm (the song on the page, or a file just opened) and shows it; the song on the page stays
// as it was when packing fails. A dropped .pack (`dropped`, its bytes) is what plays and downloads.
async function repack(xm = state.xm, name = state.name, instrumentCodecs = state.instrumentCodecs, dropped = null) {
    const request = ++state.packing;
    $('busy').hidden = false;
    try {
        const result = await state.dravo.pack(xm, packOptions(instrumentCodecs));
        if (request !== state.packing) return;
        if (xm !== state.xm) {
            await stopSong();
            $('symbol').value = symbolOf(name);
        }
        if (dropped) result.packed = dropped;
        Object.assign(state, { xm, name, instrumentCodecs, result, dropped: !!dropped });
        showMessage('');
        await show();
        if (state.player) await playOnAsPacked(request);
    } catch (e) {
        if (request !== state.packing) return;
        if (state.result && xm === state.xm) await show(); // the codec choices back as they were
        showMessage(`${name}: ${e.message}`);
        if (e.warnings?.length) $('warnings').replaceChildren(...e.warnings.map(warningItem));
    } finally {
        if (request === state.packing) $('busy').hidden = true;
    }
}

function warningItem(text) {
    const li = document.createElement('li');
    li.textContent = text;
    return li;
}

async function show() {
    const { packed, samples, warnings } = state.result;
    $('song').hidden = false;
    $('title').textContent = state.name;
    const gz = await gzipSize(packed);
    $('sizes').textContent = `packed ${kilobytes(packed.length)}` + (gz === null ? '' : `, ${kilobytes(gz)} after gzip`) +
                             (state.dropped ? ' (as dropped)' : ` (the .xm: ${kilobytes(state.xm.length)})`);
    // a .pack's own samples are its decoding: what it was packed from is gone
    $('snr-basis').textContent = state.dropped ? 'of packing again, against its own decoding' : '';
    $('wave-basis').textContent = state.dropped ? 'waveform: as it decodes, and packed again over it'
        : 'waveform: original, and coded over it';
    $('warnings').replaceChildren(...(warnings.length ? warnings : ['none']).map(warningItem));
    const rows = samples.map(sampleRow);
    $('samples').tBodies[0].replaceChildren(...rows);
    // drawn once laid out, at the canvas's own size
    requestAnimationFrame(() => rows.forEach((row, k) => drawWave(row.querySelector('canvas'), samples[k])));
}

function cell(text, className) {
    const td = document.createElement('td');
    if (text !== undefined) td.textContent = text;
    if (className) td.className = className;
    return td;
}

function sampleRow(sample) {
    const tr = document.createElement('tr');
    tr.dataset.instrument = sample.instrument;
    tr.dataset.sample = sample.sample;
    tr.dataset.codec = sample.codec;
    const select = document.createElement('select');
    select.className = 'codec';
    select.title = `the codec of instrument ${sample.instrument}'s samples`;
    for (const [value, label] of [['', 'as above'], ['auto', 'auto'], ...Object.entries(codecNames)]) {
        if (value === 'truespeech') continue; // it decodes, but dravo-pack cannot encode it
        select.add(new Option(value ? label : `${label} (${codecNames[sample.codec] ?? sample.codec})`, value));
    }
    select.value = state.instrumentCodecs[sample.instrument] ?? '';
    select.addEventListener('change', () => {
        const codecs = { ...state.instrumentCodecs };
        if (select.value) codecs[sample.instrument] = select.value;
        else delete codecs[sample.instrument];
        repack(state.xm, state.name, codecs);
    });
    const codec = cell();
    codec.append(select);
    const snr = sample.snr === Infinity ? 'lossless' : `${sample.snr.toFixed(1)} dB`;
    // a sample its codec keeps below the floor that auto keeps: marked, and said why
    const floor = Number($('min-snr').value);
    const under = sample.snr < floor;
    const snrCell = cell(snr, under ? 'number snr under-floor' : 'number snr');
    if (under) snrCell.title = `under the floor of ${floor} dB: auto would keep this sample whole or in a finer codec`;
    const wave = cell();
    wave.append(document.createElement('canvas'));
    const listen = cell();
    for (const kind of ['original', 'coded']) {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = `listen-${kind}`;
        button.textContent = `▶ ${kind}`;
        button.addEventListener('click', () => hear(sample, kind));
        listen.append(button);
    }
    tr.append(cell(sample.instrument, 'number'), cell(sample.sample, 'number'), codec,
              cell(sample.bytes.toLocaleString('en'), 'number bytes'), snrCell, wave, listen);
    return tr;
}

// Each pixel column the sample's lowest and highest value: the original in grey, the coded over it.
function drawWave(canvas, sample) {
    const ratio = window.devicePixelRatio || 1;
    const width = (canvas.width = Math.round(canvas.clientWidth * ratio) || 360);
    const height = (canvas.height = Math.round(canvas.clientHeight * ratio) || 48);
    const g = canvas.getContext('2d');
    const style = getComputedStyle(document.documentElement);
    const colors = { original: style.getPropertyValue('--muted'), coded: style.getPropertyValue('--coded') };
    for (const kind of ['original', 'coded']) {
        const data = sample[kind];
        if (!data?.length) continue;
        g.fillStyle = colors[kind];
        g.globalAlpha = kind === 'coded' ? 0.7 : 1;
        const perColumn = data.length / width;
        for (let x = 0; x < width; ++x) {
            let low = 32767, high = -32768;
            const end = Math.min(data.length, Math.max(Math.floor((x + 1) * perColumn), Math.floor(x * perColumn) + 1));
            for (let k = Math.floor(x * perColumn); k < end; ++k) {
                if (data[k] < low) low = data[k];
                if (data[k] > high) high = data[k];
            }
            const top = (0.5 - high / 65536) * height, bottom = (0.5 - low / 65536) * height;
            g.fillRect(x, top, 1, Math.max(1, bottom - top));
        }
    }
}

function hear(sample, kind) {
    const context = audioContext();
    state.source?.stop();
    const data = sample[kind];
    const rate = Math.min(192000, Math.max(3000, Math.round(sample.rate)));
    const buffer = context.createBuffer(1, Math.max(1, data.length), rate);
    const channel = buffer.getChannelData(0);
    for (let k = 0; k < data.length; ++k) channel[k] = data[k] / 32768;
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    source.start();
    state.source = source;
}

// ---- the whole song, as packed -----------------------------------------------------------------

async function playSong() {
    if (!state.result) return;
    const context = audioContext();
    await stopSong();
    try {
        state.player = state.dravo.open(state.result.packed, context.sampleRate);
        // the song mapped for the seek bar by the worklet before its first sound, not at the first
        // drag (a gap in the sound then)
        state.player.seek(0);
        state.player.setLoops($('loop').checked ? -1 : 0);
        await state.dravo.play(context, state.player);
    } catch (e) {
        showMessage(`${state.name}: ${e.message}`);
        state.player?.close();
        state.player = null;
        return;
    }
    state.offset = 0;
    state.sought = null;
    state.meters = new Array(state.player.channels).fill(0);
    $('meters').hidden = false;
    $('stop').disabled = $('pause').disabled = $('seek').disabled = false;
    $('seek').max = state.player.duration();
    showPaused();
    requestAnimationFrame(follow);
}

// The song as just packed, from where the one playing is: a new player sought to the frame that is
// heard, paused or played once as that one, takes over.
async function playOnAsPacked(request) {
    const old = state.player;
    if (request !== state.packing || !old) return;
    const next = state.dravo.open(state.result.packed, state.context.sampleRate);
    next.seek(old.position().frame);
    next.pause(old.paused());
    next.setLoops($('loop').checked ? -1 : 0);
    old.close();
    state.player = next;
    try {
        await state.dravo.play(state.context, next);
    } catch (e) {
        showMessage(`${state.name}: ${e.message}`);
        await stopSong();
    }
}

async function stopSong() {
    const player = state.player;
    state.player = null;
    player?.close();
    $('stop').disabled = $('pause').disabled = $('seek').disabled = true;
    $('seek').value = 0;
    $('position').textContent = 'stopped';
    $('time').textContent = '';
    $('meters').hidden = true;
    showPaused();
}

function showPaused() {
    $('pause').textContent = state.player?.paused() ? '▶ Resume' : '❚❚ Pause';
}

const clock = (frames) => {
    const seconds = Math.floor(frames / state.context.sampleRate);
    return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
};

// The position and the channels' levels as heard: each note lifts its channel to its volume, and
// the level falls between notes.
function follow() {
    const player = state.player;
    if (!player) return;
    const p = player.position();
    const seconds = Math.floor(p.elapsedMs / 1000);
    $('position').textContent = `order ${p.order} · pattern ${p.pattern} · row ${String(p.row).padStart(2, '0')} · ` +
                                `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
    for (let k = 0; k < state.meters.length; ++k) state.meters[k] *= 0.9;
    for (const event of player.events()) {
        if (event.kind === 'note') state.meters[event.channel] = Math.max(state.meters[event.channel] ?? 0, event.value / 64);
        // a later pass starts over at a row of the first: the bar shows the first pass's frame
        if (event.kind === 'loop') state.offset = event.frame - player.frameOf(event.order, event.row);
    }
    // the bar follows the song, but not while it is dragged
    const frame = state.sought ?? p.frame - state.offset;
    if (!$('seek').matches(':active')) $('seek').value = frame;
    $('time').textContent = `${clock(frame)} / ${clock(player.duration())}${player.ended() ? ' · ended' : ''}`;
    drawMeters();
    requestAnimationFrame(follow);
}

function drawMeters() {
    const canvas = $('meters');
    const ratio = window.devicePixelRatio || 1;
    const width = (canvas.width = Math.round(canvas.clientWidth * ratio) || 960);
    const height = (canvas.height = Math.round(canvas.clientHeight * ratio) || 70);
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    const count = state.meters.length;
    if (!count) return;
    const accent = getComputedStyle(document.documentElement).getPropertyValue('--accent');
    const slot = width / count;
    for (let k = 0; k < count; ++k) {
        g.fillStyle = accent;
        g.globalAlpha = 0.25;
        g.fillRect(k * slot + 2, 0, slot - 4, height);
        g.globalAlpha = 1;
        const level = Math.min(1, state.meters[k]) * height;
        g.fillRect(k * slot + 2, height - level, slot - 4, level);
    }
}

// ---- downloads ---------------------------------------------------------------------------------

function download(bytes, name, type) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], { type }));
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

// The bytes as dravo_add_song lays them out (24 a line, a zero byte after the song, 16-byte
// alignment, for the engine's loader to take the song in place), as static definitions for one
// source file to include.
export function cHeader(packed, symbol, from) {
    const lines = [];
    for (let k = 0; k < packed.length; k += 24)
        lines.push(Array.from(packed.subarray(k, k + 24), (b) => `0x${b.toString(16).padStart(2, '0')},`).join(''));
    const guard = `DRAVO_SONG_${symbol.toUpperCase()}_H`;
    return `/* Generated by the dravo packing studio from ${from.replace(/\*\//g, '* /')}: the packed song for dravo_open. */
#ifndef ${guard}
#define ${guard}

#include <stddef.h>

#if defined(__GNUC__)
__attribute__((aligned(16)))
#elif defined(_MSC_VER)
__declspec(align(16))
#endif
static const unsigned char ${symbol}[${packed.length} + 1] = {
${lines.join('\n')}${lines.length ? '\n' : ''}0x00
};
static const size_t ${symbol}_size = ${packed.length};

#endif
`;
}

// ---- start -------------------------------------------------------------------------------------

async function start() {
    const drop = $('drop');
    $('file').addEventListener('change', (e) => openFile(e.target.files[0]));
    drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', (e) => {
        e.preventDefault();
        drop.classList.remove('over');
        openFile(e.dataTransfer.files[0]);
    });
    $('codec').addEventListener('change', () => state.xm && repack());
    $('min-snr').addEventListener('change', () => state.xm && repack());
    $('symbol').addEventListener('change', () => showMessage(''));
    $('play').addEventListener('click', playSong);
    $('stop').addEventListener('click', stopSong);
    $('pause').addEventListener('click', () => {
        state.player?.pause(!state.player.paused());
        state.sought = null;
        showPaused();
    });
    $('loop').addEventListener('change', () => state.player?.setLoops($('loop').checked ? -1 : 0));
    $('seek').addEventListener('input', () => {
        state.player?.seek(Number($('seek').value));
        state.offset = 0;
        state.sought = state.player?.paused() ? Number($('seek').value) : null;
    });
    $('download-pack').addEventListener('click', () =>
        download(state.result.packed, state.name.replace(/\.[^.]*$/, '') + '.pack', 'application/octet-stream'));
    $('download-header').addEventListener('click', () => {
        const symbol = $('symbol').value.trim();
        if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(symbol)) return showMessage(`"${symbol}" is not a C identifier`);
        download(cHeader(state.result.packed, symbol, state.name), `${symbol}.h`, 'text/x-c');
    });
    try {
        state.dravo = await loadDravo();
        // the song the site carries, until the musician drops one
        const carried = await fetch('song.pack');
        if (carried.ok) await openFile(new File([await carried.arrayBuffer()], 'song.pack'));
    } catch (e) {
        showMessage(`The player could not start: ${e.message}`);
    }
    document.body.dataset.ready = 'true';
}

start();
