// The AudioWorklet that plays a dravo player (dravo.js's dravo.play): on the audio thread, with
// nothing of the page's thread in the way. It instantiates the player's module, compiled once by
// the page (or its bytes, where the browser cannot hand a compiled module over), takes the page
// player's state over by copying its memory, and pulls 16-bit frames through dravo_render,
// handing out each sample divided by 32768. Every few quanta it posts the position and the events
// heard (the context's output latency, which the page tells it, behind what it handed out).

class DravoProcessor extends AudioWorkletProcessor {
    constructor({ processorOptions: o }) {
        super();
        let memory;
        const module = o.module instanceof WebAssembly.Module ? o.module : new WebAssembly.Module(o.module);
        const m = (this.m = new WebAssembly.Instance(module, {
            env: { emscripten_notify_memory_growth() {} },
            wasi_snapshot_preview1: {
                clock_time_get(id, precision, at) {
                    new DataView(memory.buffer).setBigUint64(at, BigInt(Math.round(currentTime * 1e9)), true);
                    return 0;
                },
            },
        }).exports);
        memory = m.memory;
        // no _initialize: the constructors ran in the page's instance, and their work is in the copy
        const grow = o.snapshot.byteLength - memory.buffer.byteLength;
        if (grow > 0) memory.grow(grow / 65536);
        new Uint8Array(memory.buffer).set(new Uint8Array(o.snapshot));
        this.player = o.player;
        this.records = m.malloc(32 + 40 * 25); // a position, then events
        this.buffer = 0;
        this.capacity = 0;
        this.unposted = 0;
        this.stopped = false;
        m.dravo_set_latency(this.player, o.latency);
        this.port.onmessage = ({ data }) => {
            if (data.latency !== undefined) m.dravo_set_latency(this.player, data.latency);
            if (data.stop && !this.stopped) {
                this.stopped = true;
                m.dravo_set_latency(this.player, 0);
                this.port.postMessage({ snapshot: memory.buffer.slice(0) });
            }
        };
    }

    process(inputs, [out]) {
        if (this.stopped) return false;
        const m = this.m, frames = out[0].length;
        if (frames > this.capacity) {
            m.free(this.buffer);
            this.buffer = m.malloc(frames * 4);
            this.capacity = frames;
        }
        m.dravo_render(this.player, this.buffer, frames);
        const samples = new Int16Array(m.memory.buffer, this.buffer, frames * 2);
        const [left, right] = out;
        for (let k = 0; k < frames; ++k) {
            left[k] = samples[2 * k] / 32768;
            right[k] = samples[2 * k + 1] / 32768;
        }
        if ((this.unposted += frames) >= 512) this.post();
        return true;
    }

    post() {
        const m = this.m, at = this.records, events = [];
        this.unposted = 0;
        for (let count; (count = m.dravo_events(this.player, at + 32, 25)) > 0;) {
            const w = new Int32Array(m.memory.buffer, at + 32, count * 10);
            for (let i = 0; i < w.length; i += 10)
                events.push({ frame: (w[i] >>> 0) + (w[i + 1] >>> 0) * 4294967296, kind: kinds[w[i + 2]] ?? 'unknown',
                              order: w[i + 3], row: w[i + 4], channel: w[i + 5], note: w[i + 6],
                              instrument: w[i + 7], value: w[i + 8] });
        }
        m.dravo_position(this.player, at);
        const p = new Int32Array(m.memory.buffer, at, 8);
        this.port.postMessage({
            lost: Number(m.dravo_events_lost(this.player)),
            position: { frame: (p[0] >>> 0) + (p[1] >>> 0) * 4294967296, order: p[2], pattern: p[3], row: p[4],
                        tick: p[5], elapsedMs: p[6] },
            events,
        });
    }
}

const kinds = [, 'row', 'note', 'cue', 'loop', 'end'];
registerProcessor('dravo', DravoProcessor);
