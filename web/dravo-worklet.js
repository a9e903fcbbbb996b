// The AudioWorklet that plays a dravo player (dravo.js's dravo.play): on the audio thread, with
// nothing of the page's thread in the way. It instantiates the player's module, compiled once by
// the page (or its bytes, where the browser cannot hand a compiled module over), takes the page
// player's state over by copying its memory, and pulls 16-bit frames through dravo_render,
// handing out each sample divided by 32768. The page's controls come as messages [name, ...args]
// for dravo_<name>. Every few quanta it posts the position, the events heard and whether the end
// is heard: the context's output latency, which the page tells it, behind what it handed out
// (the library plays it out with the silence handed out while paused or after the end).
import { instantiate, readEvents, readPosition, restore } from './dravo.js';

class DravoProcessor extends AudioWorkletProcessor {
    constructor({ processorOptions: o }) {
        super();
        const m = (this.m = instantiate(o.module instanceof WebAssembly.Module ? o.module : new WebAssembly.Module(o.module)));
        restore(m, o.snapshot);
        this.player = o.player;
        this.records = m.malloc(32 + 40 * 25); // a position, then events
        this.buffer = 0;
        this.capacity = 0;
        this.unposted = 0;
        this.latency = o.latency; // the context's
        this.declared = -1;
        this.stopped = false;
        this.port.onmessage = ({ data: [name, value, ...rest] }) => {
            if (name === 'latency') this.latency = value;
            else if (name !== 'stop') m['dravo_' + name](this.player, value, ...rest);
            else if (!this.stopped) {
                this.stopped = true;
                m.dravo_set_latency(this.player, 0);
                this.port.postMessage({ snapshot: m.memory.buffer.slice(0) });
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
        if (this.latency !== this.declared) m.dravo_set_latency(this.player, (this.declared = this.latency));
        m.dravo_render(this.player, this.buffer, frames); // the song's frames, then silence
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
        const m = this.m, at = this.records, player = this.player, events = [];
        this.unposted = 0;
        for (let count; (count = m.dravo_events(player, at + 32, 25)) > 0;) events.push(...readEvents(m, at + 32, count));
        m.dravo_position(player, at);
        this.port.postMessage({ lost: Number(m.dravo_events_lost(player)), position: readPosition(m, at), events,
                                ended: !!m.dravo_ended(player) });
    }
}

registerProcessor('dravo', DravoProcessor);
