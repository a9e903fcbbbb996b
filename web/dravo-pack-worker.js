// The packer's worker (dravo-pack.js starts it): dravo-studio.wasm, dravo-pack's steps as
// WebAssembly, off the page's thread so that a long pack never freezes the page. One request at a
// time: { id, pack: xm, options } or { id, unpack: packed }; the answer { id, result } or
// { id, error }. A module that aborts (out of memory) is dropped and instantiated anew.

// by the packer's codec index; TrueSpeech it decodes but cannot encode
const codecs = ['alaw', 'mulaw', 'ms-adpcm', 'ima-adpcm', 'gsm', 'truespeech', 'pcm'];
let compiled = null;
let m = null;

class Exit extends Error {}

function instance() {
    if (m) return m;
    m = new WebAssembly.Instance(compiled, {
        env: { emscripten_notify_memory_growth() {} },
        wasi_snapshot_preview1: { proc_exit(status) { throw new Exit(`the packer stopped (status ${status})`); } },
    }).exports;
    m._initialize();
    return m;
}

const words = () => new Int32Array(m.memory.buffer);

function text(at) {
    const heap = new Uint8Array(m.memory.buffer, at);
    return new TextDecoder().decode(heap.subarray(0, heap.indexOf(0)));
}

function copyIn(bytes) {
    const at = m.malloc(bytes.length || 1);
    if (!at) throw new Error(`the file (${bytes.length} bytes) does not fit in the packer's memory`);
    new Uint8Array(m.memory.buffer, at, bytes.length).set(bytes);
    return at;
}

function codecIndex(name) {
    if (name === undefined) return -1;
    const at = copyIn(new TextEncoder().encode(String(name) + '\0'));
    const index = m.studio_codec(at);
    m.free(at);
    if (index === -1) throw new Error(`unknown codec "${name}" (auto, ${codecs.filter((c) => c !== 'truespeech').join(', ')})`);
    return index;
}

function number(value, low, high, what) {
    if (value === undefined) return -1;
    if (!Number.isInteger(value) || value < low || value > high)
        throw new Error(`${what} takes a number ${low}..${high}, not "${value}"`);
    return value;
}

// The result of the last call: { bytes, error, warnings, rows }.
function result(ok, pcm) {
    const r = m.studio_result() >> 2;
    let w = words();
    const bytes = new Uint8Array(m.memory.buffer, w[r], w[r + 1]).slice();
    const error = text(w[r + 2]);
    const warnings = text(w[r + 3]).split('\n').filter((line) => line);
    const samples = [];
    const view = new DataView(m.memory.buffer);
    for (let k = 0, at = w[r + 4]; k < w[r + 5]; ++k, at += 32) {
        const row = { instrument: view.getInt32(at, true), sample: view.getInt32(at + 4, true),
                      codec: codecs[view.getInt32(at + 8, true)], bytes: view.getUint32(at + 12, true),
                      snr: view.getFloat64(at + 16, true) };
        if (pcm && ok) {
            const count = m.malloc(4);
            for (const kind of ['original', 'coded']) {
                const data = m.studio_sample(kind === 'coded' ? 1 : 0, row.instrument, row.sample, count);
                row[kind] = new Int16Array(m.memory.buffer, data, words()[count >> 2]).slice();
            }
            m.free(count);
            // the sample's rate at C-4, the pitch it was sampled for: 8363 Hz moved by its relative
            // note and finetune
            row.rate = 8363 * 2 ** ((view.getInt32(at + 24, true) + view.getInt32(at + 28, true) / 128) / 12);
        }
        samples.push(row);
    }
    return { ok, bytes, error, warnings, samples };
}

function pack(xm, options) {
    const codec = codecIndex(options.codec);
    const minSnr = options.minSnr ?? 20;
    if (typeof minSnr !== 'number' || !(minSnr >= -20 && minSnr <= 120))
        throw new Error(`minSnr takes a ratio in dB, -20..120, not "${minSnr}"`);
    const pairs = [];
    for (const [key, name] of Object.entries(options.instrumentCodecs ?? {})) {
        if (!/^[0-9]+$/.test(key) || +key < 1 || +key > 128)
            throw new Error(`instrumentCodecs takes instrument numbers 1..128, not "${key}"`);
        pairs.push(+key, codecIndex(name));
    }
    const crossfade = number(options.crossfade, 0, 100, 'crossfade');
    const gain = number(options.gain, 0, 255, 'gain');
    const input = copyIn(xm);
    const list = m.malloc(pairs.length * 4 + 4);
    words().set(pairs, list >> 2);
    const ok = m.studio_pack(input, xm.length, codec, minSnr, list, pairs.length / 2, crossfade, gain);
    m.free(list);
    m.free(input);
    const r = result(!!ok, options.pcm);
    if (!ok) return { error: r.error, warnings: r.warnings, samples: r.samples };
    return { result: { packed: r.bytes, samples: r.samples, warnings: r.warnings } };
}

function unpack(packed) {
    const input = copyIn(packed);
    const ok = m.studio_unpack(input, packed.length);
    m.free(input);
    const r = result(!!ok, false);
    return ok ? { result: r.bytes } : { error: r.error };
}

onmessage = ({ data }) => {
    const { id } = data;
    let answer;
    try {
        if (data.module) {
            compiled = data.module;
            return;
        }
        instance();
        answer = data.pack ? pack(data.pack, data.options ?? {}) : unpack(data.unpack);
    } catch (e) {
        // an abort leaves the module's memory as it was mid-call: the next request starts afresh
        if (!(e instanceof Error) || e instanceof Exit || e instanceof WebAssembly.RuntimeError) m = null;
        const reason = e instanceof WebAssembly.RuntimeError || e instanceof RangeError
            ? `the packer ran out of memory (${e.message})` : e.message;
        answer = { error: reason };
    }
    // the bytes and the samples' audio handed over, not copied: the page's thread takes them at once
    const buffers = [answer.result?.packed ?? answer.result, ...(answer.result?.samples ?? []).flatMap((row) => [row.original, row.coded])];
    postMessage({ id, ...answer }, buffers.filter((b) => b instanceof Uint8Array || b instanceof Int16Array).map((b) => b.buffer));
};
