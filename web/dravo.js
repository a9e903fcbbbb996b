// dravo for web pages: the player as WebAssembly (dravo-player.wasm beside this file), played by
// an AudioWorklet (dravo-worklet.js) or pulled by the page; and the packer (dravo-studio.wasm, in
// a worker: dravo-pack-worker.js), loaded only when dravo.pack is first called.
//
//   const dravo = await loadDravo();
//   const player = dravo.open(packed, 44100);   // Uint8Array of a packed song
//   const node = await dravo.play(audioContext, player);
//
// Every player is an instance of its own of the one compiled module: players share nothing, and
// the worklet takes a player over by copying its instance's memory, which holds all its state.
//
// Steering: the library's functions (include/dravo.h says what each does) under the same names
// in camelCase. Frames are song frames, as Numbers (BigInts only on their way into and out of the
// module, whose uint64 they are).
//   player.pause(paused = true); player.paused()   true or false
//   player.seek(frame)                   exact from the next frame rendered, bit for bit
//   player.frameOf(order, row)           where the first pass reaches that row; -1 where it does not
//   player.duration()                    one pass, in frames
//   player.passEnd(pass)                 where pass `pass` ends (0: duration()): a play of pass + 1 passes
//   player.setLoops(loops)               -1 endless (the start's), 0 one pass, n: n more passes
//   player.ended()                       true once the end of the last pass is heard (events()
//                                        then gives one of kind 'end', at the last frame)
//   player.setVolume(volume, frames = 0) 0..1 (outside: the nearer end), ramped over frames
//   player.mute(channel, muted = true)   0-based; a channel beyond the song's is ignored
//   player.jump(order, row, every = 1)   at the next row that is a multiple of every (0: the
//                                        pattern's end)
//   player.rate                          the rate it was opened at (a Number, as it always was)
//   dravo.version()                      "MAJOR.MINOR.PATCH"
// A frame that is not a whole number from 0 on, and a jump dravo_jump refuses (outside the song,
// every outside 0..65535), throw a RangeError; a seek with no memory for the song's map an Error.
// The rest do as the C functions do.
//
// While a node plays the player (dravo.play), each control goes to the worklet's copy as a
// message, taken up before the next quantum it renders, and is made on the page's copy too, which
// answers paused() and refuses a jump at once (a seek excepted: the page's copy would map the song
// for nothing). position(), events() and ended() follow what the worklet posts: what it handed
// out, less the context's output latency. Paused, the worklet hands out silence and does not
// advance; after the end, silence. Controls made before dravo.play go over with the memory, and
// so does the song's map: the first seek maps the song (20 to 150 ms of work, in the worklet a gap
// in the sound), so a page that will seek while it plays can seek(0) before dravo.play.
// duration(), passEnd() and frameOf() read the song on the page's copy.

const kinds = [, 'row', 'note', 'cue', 'loop', 'end'];

// An instance of the player's module, with the two things it asks of its host: a clock (for
// timing statistics that pulling does not keep) and word of its memory growing.
export function instantiate(module) {
    let memory;
    const instance = new WebAssembly.Instance(module, {
        env: { emscripten_notify_memory_growth() {} },
        wasi_snapshot_preview1: {
            clock_time_get(id, precision, at) {
                new DataView(memory.buffer).setBigUint64(at, BigInt(Date.now()) * 1000000n, true);
                return 0;
            },
        },
    });
    memory = instance.exports.memory;
    instance.exports._initialize();
    return instance.exports;
}

// The module's heap as bytes and as 32-bit words, fresh after any growth.
const bytes = (m, at, count) => new Uint8Array(m.memory.buffer, at, count);
const words = (m) => new Int32Array(m.memory.buffer);
const text = (m, at) => {
    const heap = bytes(m, at);
    return new TextDecoder().decode(heap.subarray(0, heap.indexOf(0)));
};

// A song frame for the module (a uint64 there, a BigInt here).
const songFrame = (frame) => {
    if (!Number.isSafeInteger(frame) || frame < 0) throw new RangeError(`a frame is a whole number from 0 on, not ${frame}`);
    return BigInt(frame);
};

export function readPosition(m, at) {
    const w = words(m), i = at >> 2;
    return { frame: (w[i] >>> 0) + (w[i + 1] >>> 0) * 4294967296, order: w[i + 2],
             pattern: w[i + 3], row: w[i + 4], tick: w[i + 5], elapsedMs: w[i + 6] };
}

// Events as dravo_events gives them, from the module's memory at `at` (40 bytes each).
export function readEvents(m, at, count) {
    const w = words(m), list = [];
    for (let k = 0, i = at >> 2; k < count; ++k, i += 10)
        list.push({ frame: (w[i] >>> 0) + (w[i + 1] >>> 0) * 4294967296, kind: kinds[w[i + 2]] ?? 'unknown',
                    order: w[i + 3], row: w[i + 4], channel: w[i + 5], note: w[i + 6], instrument: w[i + 7],
                    value: w[i + 8] });
    return list;
}

class Player {
    constructor(module, packed, rate) {
        if (!(packed instanceof Uint8Array)) throw new TypeError('dravo.open takes the packed song as a Uint8Array');
        const m = (this.module = instantiate(module));
        this.rate = rate;
        this.scratch = m.malloc(1024); // error text, position, events
        const song = m.malloc(packed.length || 1);
        if (!song) throw new Error(`the song (${packed.length} bytes) does not fit in memory`);
        bytes(m, song, packed.length).set(packed);
        this.handle = m.dravo_open(song, packed.length, rate >>> 0, this.scratch, 1024);
        m.free(song);
        if (!this.handle) throw new Error(text(m, this.scratch));
        this.channels = m.dravo_channels(this.handle);
        this.buffer = 0;
        this.capacity = 0;
        this.node = null;
    }

    // dravo_<name> on the page's copy of the player.
    call(name, ...args) {
        if (!this.handle) throw new Error('the player is closed');
        return this.module['dravo_' + name](this.handle, ...args);
    }

    // The same, and on the worklet's copy while a node plays.
    steer(name, ...args) {
        this.node?.port.postMessage([name, ...args]);
        return this.call(name, ...args);
    }

    check() {
        if (!this.handle) throw new Error('the player is closed');
        if (this.node) throw new Error('the player is playing through an audio node: stop it first');
    }

    pause(paused = true) {
        this.steer('pause', paused ? 1 : 0);
    }

    paused() {
        return !!this.call('paused');
    }

    // The worklet alone seeks while it plays: the page's copy would map the song for nothing.
    seek(frame) {
        frame = songFrame(frame);
        if (this.node) this.node.port.postMessage(['seek', frame]);
        else if (this.call('seek', frame)) throw new Error('no memory for the song\'s map');
    }

    frameOf(order, row) {
        return Number(this.call('frame_of', order, row));
    }

    passEnd(pass) {
        return Number(this.call('pass_end', pass));
    }

    duration() {
        return Number(this.call('duration'));
    }

    setLoops(loops) {
        this.steer('set_loops', loops);
    }

    ended() {
        return this.node ? this.node.heard.ended : !!this.call('ended');
    }

    setVolume(volume, frames = 0) {
        this.steer('set_volume', volume, frames >>> 0);
    }

    mute(channel, muted = true) {
        this.steer('mute', channel, muted ? 1 : 0);
    }

    // Refused on the page's copy, or made there and on the worklet's.
    jump(order, row, every = 1) {
        if (!(every >= 0 && every <= 65535)) throw new RangeError(`a jump's every is from 0 to 65535, not ${every}`);
        if (this.call('jump', order, row, every)) throw new RangeError(`order ${order}, row ${row} lies outside the song`);
        this.node?.port.postMessage(['jump', order, row, every]);
    }

    // Interleaved stereo, 2 * frames samples, as dravo_render writes them.
    render(frames) {
        this.check();
        const m = this.module;
        if (frames > this.capacity) {
            m.free(this.buffer);
            this.buffer = m.malloc(frames * 4);
            if (!this.buffer) throw new Error(`no memory for ${frames} frames`);
            this.capacity = frames;
        }
        const done = this.call('render', this.buffer, frames);
        return new Int16Array(m.memory.buffer, this.buffer, done * 2).slice();
    }

    // What is heard now: while a node plays the player, at the frames the worklet has handed out
    // less the context's output latency.
    position() {
        if (this.node) return { ...this.node.heard.position };
        this.call('position', this.scratch);
        return readPosition(this.module, this.scratch);
    }

    // The events heard since the last call, oldest first.
    events() {
        if (this.node) return this.node.heard.events.splice(0);
        const list = [];
        for (let count; (count = this.call('events', this.scratch, 25)) > 0;)
            list.push(...readEvents(this.module, this.scratch, count));
        return list;
    }

    // Events dropped since the last call because the page read too seldom (the player keeps at
    // least two seconds of them).
    eventsLost() {
        if (this.node) return this.node.heard.lost.splice(0).reduce((a, b) => a + b, 0);
        return Number(this.call('events_lost'));
    }

    // Frames between what dravo_render hands out and what the listener hears, for a page that
    // plays what it pulls through its own output.
    setLatency(frames) {
        this.check();
        this.call('set_latency', frames >>> 0);
    }

    // Ends playing through the node; the player goes on from the last frame the worklet handed out
    // (from where it was when it started playing, where the worklet never ran: a context that
    // was never resumed, say).
    async stop() {
        const node = this.node;
        if (!node) return;
        const snapshot = await new Promise((resolve) => {
            node.port.onmessage = (e) => e.data.snapshot && resolve(e.data.snapshot);
            node.port.postMessage(['stop']);
            setTimeout(() => resolve(null), 2000);
        });
        node.disconnect();
        if (snapshot) restore(this.module, snapshot);
        this.node = null;
    }

    close() {
        if (this.node) {
            this.node.port.postMessage(['stop']);
            this.node.disconnect();
            this.node = null;
        }
        if (this.handle) this.module.dravo_close(this.handle);
        this.handle = 0;
    }
}

// A player's whole state into another instance of the same module: its memory, byte for byte.
export function restore(m, snapshot) {
    const grow = snapshot.byteLength - m.memory.buffer.byteLength;
    if (grow > 0) m.memory.grow(grow / 65536);
    new Uint8Array(m.memory.buffer).set(new Uint8Array(snapshot));
}

// Resumes a suspended context at the page's first click, touch or key: browsers start a
// context suspended until a gesture, and iOS wants the resume inside the gesture's handler.
export function resumeOnGesture(context) {
    if (context.state !== 'suspended' || context.dravoWaiting) return;
    const kinds = ['pointerdown', 'touchend', 'keydown', 'click'];
    const resume = () => {
        context.resume();
        // iOS plays nothing until a source has started inside a gesture
        const silence = context.createBufferSource();
        silence.buffer = context.createBuffer(1, 1, context.sampleRate);
        silence.connect(context.destination);
        silence.start();
        if (context.state === 'running') stop();
    };
    const stop = () => {
        for (const kind of kinds) globalThis.removeEventListener(kind, resume, true);
        context.removeEventListener('statechange', running);
        context.dravoWaiting = false;
    };
    const running = () => context.state === 'running' && stop();
    for (const kind of kinds) globalThis.addEventListener(kind, resume, true);
    context.addEventListener('statechange', running);
    context.dravoWaiting = true;
}

export async function loadDravo({ base = new URL('./', import.meta.url) } = {}) {
    const fetched = await fetch(new URL('dravo-player.wasm', base));
    if (!fetched.ok) throw new Error(`dravo-player.wasm: ${fetched.status} ${fetched.statusText}`);
    const bytes = await fetched.arrayBuffer();
    const module = await WebAssembly.compile(bytes);
    const worklets = new WeakMap();
    let packer = null;
    const packerOf = () => {
        packer ??= import(new URL('dravo-pack.js', base)).then((p) => p.startPacker(base));
        packer.catch(() => (packer = null));
        return packer;
    };

    return {
        module,

        open(packed, rate = 44100) {
            return new Player(module, packed, rate);
        },

        // The library's version, "MAJOR.MINOR.PATCH" (from an instance of its own).
        version() {
            const m = instantiate(module);
            return text(m, m.dravo_version());
        },

        // An AudioWorkletNode (two channels) that plays the player from its current frame; the
        // context's rate must be the player's.
        async play(context, player, { connect = true } = {}) {
            player.check();
            if (context.sampleRate !== player.rate)
                throw new Error(`the audio context runs at ${context.sampleRate} Hz and the player at ${player.rate}: ` +
                                'open the player at the context\'s sampleRate');
            if (!worklets.has(context)) worklets.set(context, context.audioWorklet.addModule(new URL('dravo-worklet.js', base)));
            await worklets.get(context);
            const latency = () => Math.round((context.outputLatency || 0) * context.sampleRate);
            const options = (code) => ({
                numberOfInputs: 0, outputChannelCount: [2],
                processorOptions: { module: code, snapshot: player.module.memory.buffer.slice(0), player: player.handle,
                                    latency: latency() },
            });
            let node;
            try {
                node = new AudioWorkletNode(context, 'dravo', options(module));
            } catch (e) {
                // a browser that cannot hand a compiled module to the audio thread gets the bytes,
                // for the worklet to compile
                if (e.name !== 'DataCloneError') throw e;
                node = new AudioWorkletNode(context, 'dravo', options(bytes));
            }
            node.heard = { position: player.position(), events: [], lost: [], ended: player.ended() };
            let declared = latency();
            node.port.onmessage = (e) => {
                const { position, events, lost, ended } = e.data;
                if (!position) return;
                const heard = node.heard;
                heard.position = position;
                heard.ended = ended;
                heard.events.push(...events);
                // the oldest go from a page that never reads them
                const over = heard.events.length - 4096;
                if (over > 0) heard.events.splice(0, over);
                if (lost + Math.max(0, over)) heard.lost.push(lost + Math.max(0, over));
                if (latency() !== declared) node.port.postMessage(['latency', (declared = latency())]);
            };
            player.node = node;
            if (connect) node.connect(context.destination);
            if (typeof context.startRendering !== 'function' && context.state === 'suspended') {
                resumeOnGesture(context);
                node.needsGesture = true;
                console.warn('dravo: the audio context waits for a click, a touch or a key press before it sounds');
            }
            return node;
        },

        // Packs an .xm (Uint8Array) as dravo-pack does: { packed, samples, warnings }. Options:
        // codec ('auto', 'gsm', ...; the default is dravo-pack's), minSnr (dB), instrumentCodecs
        // ({ 3: 'alaw' }), crossfade (percent), gain (0..255), and pcm: true for each sample's
        // original and coded 16-bit audio (original, coded, rate on each row).
        async pack(xm, options = {}) {
            return (await packerOf()).pack(xm, options);
        },

        // The XM file dravo-pack unpack writes from a packed song (each sample named with its
        // codec, so that packing it again keeps them); the checker's reason when it refuses it.
        async unpack(packed) {
            return (await packerOf()).unpack(packed);
        },
    };
}
