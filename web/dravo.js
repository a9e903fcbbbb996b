// dravo for web pages: the player as WebAssembly (dravo-player.wasm beside this file), played by
// an AudioWorklet (dravo-worklet.js) or pulled by the page; and the packer (dravo-pack.js, with
// dravo-studio.wasm in a worker), loaded only when dravo.pack is first called.
//
//   const dravo = await loadDravo();            // or loadDravo({ base }): the folder of the files
//   const player = dravo.open(packed, 44100);   // the packed song's bytes
//   const node = await dravo.play(audioContext, player);
//
// The files are found through new URL('./file', import.meta.url), a form that vite and webpack
// follow (they copy the files into the build); esbuild leaves them to be copied beside its bundle.
// Every player is an instance of its own of the one compiled module: players share nothing.
//
// Steering: the library's functions (include/dravo.h says what each does) under the same names
// in camelCase. Frames are song frames, as Numbers (BigInts only on their way into the module,
// whose uint64 they are).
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
// every outside 0..65535), throw a RangeError; a seek with no memory for the song's map an Error
// from the render that takes it up. The rest do as the C functions do.
//
// One player, wherever it plays. Pulled, the page's engine is the player. While a node plays it
// (dravo.play), the worklet's engine is: it opens the song itself from the bytes the player keeps,
// takes the controls made so far (where the page's engine had got to, paused, loops, volume, mutes,
// a jump not yet made), and every control after goes to it as a message, taken up before the next
// quantum it renders. position(), events(), eventsLost() and ended() answer what it posts every 512
// frames: what it handed out, less the context's output latency; paused() answers what was asked,
// which the worklet holds from its next quantum on. What the song is, and not where the player
// stands (duration(), passEnd(), frameOf(), channels, whether a jump's place lies in the song), the
// page reads from the song it opened. player.stop() takes the player back where the worklet left
// it, and the page's engine goes on from there at the next render. A seek made before dravo.play
// maps the song in the worklet before its first quantum (the first seek maps it: 20 to 600 ms of
// work), so that later seeks leave no gap; the page's engine takes a seek up at its next render.
// A handover carries where the song is, not how it got there: a jump already made, and a fade
// under way, are not carried (the song goes on at that frame of an uninterrupted play, at the
// fade's volume).

const kinds = [, 'row', 'note', 'cue', 'loop', 'end'];

// An instance of the player's module, which imports nothing.
const instantiate = (module) => {
    const m = new WebAssembly.Instance(module).exports;
    m._initialize();
    return m;
};

const text = (m, at) => {
    const heap = new Uint8Array(m.memory.buffer, at);
    return new TextDecoder().decode(heap.subarray(0, heap.indexOf(0)));
};

// The bytes of a song or a module, as any of the forms a page holds them in. (This, misplaced and
// fetchModule are dravo-pack.js's too.)
export const bytesOf = (data, what) => {
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    // an ArrayBuffer, shared or not, of this realm or another
    if (data?.byteLength >= 0) return new Uint8Array(data);
    throw new TypeError(`${what} takes the bytes as an ArrayBuffer, a typed array or a DataView`);
};

// What to do when one of the package's files does not come: said with what came instead.
export const misplaced = (url, name, what) =>
    new Error(`${url} ${what}: it should be dravo's ${name}, which lies beside dravo.js. Serve it beside the ` +
              `script that imports it (esbuild copies no files: copy it beside the bundle), or give ` +
              `loadDravo({ base }) the folder that holds it`);

// A module's bytes from url, refused with what came where it is not WebAssembly (a 404 page, a
// dev server's fallback page).
export async function fetchModule(url, name) {
    let reply;
    try {
        reply = await fetch(url);
    } catch (e) {
        throw misplaced(url, name, `could not be fetched (${e.message})`);
    }
    const bytes = new Uint8Array(await reply.arrayBuffer());
    const head = new TextDecoder().decode(bytes.subarray(0, 32));
    if (reply.ok && head.startsWith('\0asm')) return bytes;
    throw misplaced(url, name, `came back as ${reply.status} ${reply.headers.get('content-type')}, ${JSON.stringify(head)}, ` +
                    `not WebAssembly`);
}

// dravo_position's and dravo_events' records, as 32-bit words from word i on; a frame is a uint64.
const frameAt = (w, i) => (w[i] >>> 0) + (w[i + 1] >>> 0) * 4294967296;
const readPosition = (w, i) => ({ frame: frameAt(w, i), order: w[i + 2], pattern: w[i + 3], row: w[i + 4],
                                  tick: w[i + 5], elapsedMs: w[i + 6] });
const readEvents = (w, i, count) => Array.from({ length: count }, (_, k) => {
    const j = i + 10 * k;
    return { frame: frameAt(w, j), kind: kinds[w[j + 2]] ?? 'unknown', order: w[j + 3], row: w[j + 4],
             channel: w[j + 5], note: w[j + 6], instrument: w[j + 7], value: w[j + 8] };
});

// A song frame as a page gives it: a whole Number from 0 on (a BigInt only on its way into the
// module, whose uint64 it is).
const songFrame = (frame) => {
    if (!Number.isSafeInteger(frame) || frame < 0) throw new RangeError(`a frame is a whole number from 0 on, not ${frame}`);
    return frame;
};

class Player {
    constructor(module, packed, rate) {
        // kept: a worklet that takes the player opens its own engine from them
        this.song = bytesOf(packed, 'dravo.open').slice();
        const m = (this.m = instantiate(module));
        this.rate = rate;
        this.scratch = m.malloc(1024); // error text, position, events
        this.open();
        this.channels = m.dravo_channels(this.handle);
        this.capacity = 0;
        // the controls that last, as made: the player's state wherever it plays
        this.set = {};
        // the next song frame the player hands out; whether it left the song's start (a seek)
        this.at = 0;
        this.sought = 0;
    }

    open() {
        const m = this.m, song = this.song, at = m.malloc(song.length || 1);
        if (!at) throw new Error(`the song (${song.length} bytes) does not fit in memory`);
        new Uint8Array(m.memory.buffer, at, song.length).set(song);
        this.handle = m.dravo_open(at, song.length, this.rate >>> 0, this.scratch, 1024);
        m.free(at);
        if (!this.handle) throw new Error(text(m, this.scratch));
        this.due = 0; // a seek the page's engine has not taken yet
    }

    // The page's engine (the player while pulled, the song while a node plays), refused once the
    // player is closed.
    engine() {
        if (!this.handle) throw new Error('the player is closed');
        return this.m;
    }

    call(name, ...args) {
        return this.engine()['dravo_' + name](this.handle, ...args);
    }

    // The page's engine as the player, opened anew from where a node left the player.
    live() {
        this.engine();
        if (this.node) throw new Error('the player is playing through an audio node: stop it first');
        if (this.back) {
            this.back = 0;
            this.m.dravo_close(this.handle);
            this.open();
            for (const [name, ...args] of this.recipe()) this.call(name, ...args);
        }
        return this.m;
    }

    // What makes a new engine this player: a seek to where it is, the controls that last, a jump
    // not yet made.
    recipe() {
        const ops = Object.values(this.set);
        if (this.sought) ops.unshift(['seek', BigInt(this.at)]);
        if (this.jumped) ops.push(this.jumped);
        return ops;
    }

    // The frames handed out: where the player goes on from, the jump made, the fade under way done.
    moved(frames) {
        if (!this.set.pause?.[1]) this.at += frames;
        this.sought = 1;
        this.jumped = 0;
        if (this.set.set_volume) this.set.set_volume[2] = 0;
    }

    // A control that lasts: kept, and made wherever the player plays.
    steer(name, ...args) {
        this.engine();
        this.set[name + (name == 'mute' ? args[0] : '')] = [name, ...args];
        if (this.node) this.node.port.postMessage([name, ...args]);
        else if (!this.back) this.call(name, ...args);
    }

    pause(paused = true) {
        this.steer('pause', paused ? 1 : 0);
    }

    paused() {
        return !!this.set.pause?.[1];
    }

    // Taken up by the next render, as the library takes a seek up (the worklet's at its next
    // quantum): a seek before dravo.play maps the song in the worklet, not here.
    seek(frame) {
        this.engine();
        this.at = songFrame(frame);
        this.sought = this.due = 1;
        this.node?.port.postMessage(['seek', BigInt(frame)]);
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

    setVolume(volume, frames = 0) {
        this.steer('set_volume', volume, frames >>> 0);
    }

    mute(channel, muted = true) {
        this.steer('mute', channel, muted ? 1 : 0);
    }

    // Checked against the song on the page's engine (while a node plays, only checked there).
    jump(order, row, every = 1) {
        if (!(every >= 0 && every <= 65535)) throw new RangeError(`a jump's every is from 0 to 65535, not ${every}`);
        if (this.call('jump', order, row, every)) throw new RangeError(`order ${order}, row ${row} lies outside the song`);
        this.jumped = ['jump', order, row, every];
        this.node?.port.postMessage(this.jumped);
    }

    // Interleaved stereo, 2 * frames samples, as dravo_render writes them.
    render(frames) {
        const m = this.live();
        if (this.due && this.call('seek', BigInt(this.at))) throw new Error('no memory for the song\'s map');
        this.due = 0;
        if (frames > this.capacity) {
            m.free(this.buffer);
            this.buffer = m.malloc(frames * 4);
            if (!this.buffer) throw new Error(`no memory for ${frames} frames`);
            this.capacity = frames;
        }
        const done = this.call('render', this.buffer, frames);
        this.moved(done);
        return new Int16Array(m.memory.buffer, this.buffer, done * 2).slice();
    }

    // What the worklet posts, while it plays the player and after.
    get remote() {
        this.engine();
        return this.node || this.back;
    }

    // What is heard now: while a node plays the player, at the frames the worklet has handed out
    // less the context's output latency.
    position() {
        if (this.remote) return { ...this.heard.position };
        this.call('position', this.scratch);
        return readPosition(new Int32Array(this.m.memory.buffer), this.scratch >> 2);
    }

    // The events heard since the last call, oldest first.
    events() {
        if (this.remote) return this.heard.events.splice(0);
        const list = [];
        for (let count; (count = this.call('events', this.scratch, 25)) > 0;)
            list.push(...readEvents(new Int32Array(this.m.memory.buffer), this.scratch >> 2, count));
        return list;
    }

    // Events dropped since the last call because the page read too seldom (the player keeps at
    // least two seconds of them).
    eventsLost() {
        if (this.remote) return this.heard.lost.splice(0).reduce((a, b) => a + b, 0);
        return Number(this.call('events_lost'));
    }

    ended() {
        return this.remote ? this.heard.ended : !!this.call('ended');
    }

    // Frames between what dravo_render hands out and what the listener hears, for a page that
    // plays what it pulls through its own output.
    setLatency(frames) {
        this.live();
        this.steer('set_latency', frames >>> 0);
    }

    // What the worklet posted: the position, the events heard and whether the end is; at the end
    // of its play, the frame it would have handed out next.
    hear({ words, lost, ended, at, stopped }) {
        const heard = this.heard;
        heard.position = readPosition(words, 0);
        heard.ended = ended;
        heard.events.push(...readEvents(words, 8, (words.length - 8) / 10));
        // the oldest go from a page that never reads them
        const over = Math.max(0, heard.events.length - 4096);
        heard.events.splice(0, over);
        if (lost + over) heard.lost.push(lost + over);
        if (stopped) this.at = at;
        return stopped;
    }

    // Ends playing through the node; the player goes on from the frame after the last the worklet
    // handed out (from where it was when it started playing, where the worklet never ran: a
    // context that was never resumed, say).
    async stop() {
        const node = this.node;
        if (!node) return;
        await new Promise((resolve) => {
            node.port.onmessage = (e) => this.hear(e.data) && resolve();
            node.port.postMessage(['stop']);
            setTimeout(resolve, 2000);
        });
        node.disconnect();
        this.node = null;
    }

    close() {
        this.node?.port.postMessage(['stop']);
        this.node?.disconnect();
        this.node = null;
        if (this.handle) this.m.dravo_close(this.handle);
        this.handle = 0;
    }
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

// The files in the literal forms bundlers follow; `base`, where given, in their place.
export async function loadDravo({ base } = {}) {
    base &&= new URL(base, location.href);
    const bytes = await fetchModule(base ? new URL('dravo-player.wasm', base) : new URL('./dravo-player.wasm', import.meta.url),
                                    'dravo-player.wasm');
    const module = await WebAssembly.compile(bytes);
    const worklets = new WeakMap();
    let packer = null;
    const packerOf = () => {
        packer ??= import('./dravo-pack.js').then((p) => p.startPacker(base));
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

        // An AudioWorkletNode (two channels) that plays the player from where it stands; the
        // context's rate must be the player's.
        async play(context, player, { connect = true } = {}) {
            if (player.engine() && player.node) throw new Error('the player is playing through an audio node: stop it first');
            if (context.sampleRate !== player.rate)
                throw new Error(`the audio context runs at ${context.sampleRate} Hz and the player at ${player.rate}: ` +
                                'open the player at the context\'s sampleRate');
            if (!worklets.has(context)) {
                const url = base ? new URL('dravo-worklet.js', base) : new URL('./dravo-worklet.js', import.meta.url);
                worklets.set(context, context.audioWorklet.addModule(url).catch((e) => {
                    worklets.delete(context);
                    throw misplaced(url, 'dravo-worklet.js', `did not load as the worklet (${e.message})`);
                }));
            }
            await worklets.get(context);
            const latency = () => Math.round((context.outputLatency || 0) * context.sampleRate);
            const options = (code) => ({
                numberOfInputs: 0, outputChannelCount: [2],
                processorOptions: { module: code, song: player.song, rate: player.rate, ops: player.recipe(),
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
            player.heard = { position: player.position(), events: player.events(), lost: [player.eventsLost()],
                             ended: player.ended() };
            player.moved(0);
            player.node = node;
            player.back = 1;
            let declared = latency();
            node.port.onmessage = (e) => {
                player.hear(e.data);
                if (latency() !== declared) node.port.postMessage(['latency', (declared = latency())]);
            };
            if (connect) node.connect(context.destination);
            if (typeof context.startRendering !== 'function' && context.state === 'suspended') {
                resumeOnGesture(context);
                node.needsGesture = true;
                console.warn('dravo: the audio context waits for a click, a touch or a key press before it sounds');
            }
            return node;
        },

        // Packs an .xm (its bytes) as dravo-pack does: { packed, samples, warnings }. Options:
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
