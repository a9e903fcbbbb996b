// The AudioWorklet that plays a dravo player (dravo.js's dravo.play): on the audio thread, with
// nothing of the page's thread in the way. It imports nothing (a worklet's imports are what
// bundlers lose): it instantiates the player's module, compiled once by the page (or its bytes,
// where the browser cannot hand a compiled module over), opens the song from the bytes the page's
// player keeps, makes the controls the page made so far (where the player had got to first), and
// from then on is the player: it pulls 16-bit frames through dravo_render, handing out each sample
// divided by 32768, and takes the page's controls as messages [name, ...args] for dravo_<name>.
// Every 512 frames it posts the position, the events heard and whether the end is heard (the
// records as the module writes them, which the page reads): the context's output latency, which
// the page tells it, behind what it handed out (the library plays it out with the silence handed
// out while paused or after the end). Stopped, it posts the frame it would have handed out next,
// for the page's engine to go on from.

class DravoProcessor extends AudioWorkletProcessor {
    constructor({ processorOptions: o }) {
        super();
        const m = (this.m = new WebAssembly.Instance(o.module instanceof WebAssembly.Module ? o.module
                                                                                            : new WebAssembly.Module(o.module)).exports);
        m._initialize();
        // the song, then the error text; once it is open (the player keeps nothing of it), a
        // position or events
        const song = o.song, at = (this.records = m.malloc(song.length + 1024));
        new Uint8Array(m.memory.buffer, at, song.length).set(song);
        this.player = m.dravo_open(at, song.length, o.rate, at + song.length, 1024);
        if (!this.player) throw new Error('dravo: no memory in the worklet for the song');
        this.capacity = this.unposted = this.at = 0;
        this.latency = o.latency; // the context's
        this.declared = -1;
        this.port.onmessage = ({ data }) => this.take(data);
        o.ops.forEach(this.take, this);
    }

    take([name, ...args]) {
        if (name == 'latency') this.latency = args[0];
        else if (name != 'stop') {
            if (name == 'seek') this.at = Number(args[0]);
            this.m['dravo_' + name](this.player, ...args);
        } else if (!this.stopped) this.post((this.stopped = 1));
    }

    process(inputs, [out]) {
        if (this.stopped) return false;
        const m = this.m, player = this.player, frames = out[0].length;
        if (frames > this.capacity) {
            m.free(this.buffer);
            this.buffer = m.malloc(frames * 4);
            this.capacity = frames;
        }
        if (this.latency !== this.declared) m.dravo_set_latency(player, (this.declared = this.latency));
        const done = m.dravo_render(player, this.buffer, frames); // the song's frames, then silence
        if (!m.dravo_paused(player)) this.at += done;
        const samples = new Int16Array(m.memory.buffer, this.buffer, frames * 2);
        const [left, right] = out;
        for (let k = 0; k < frames; ++k) {
            left[k] = samples[2 * k] / 32768;
            right[k] = samples[2 * k + 1] / 32768;
        }
        if ((this.unposted += frames) >= 512) this.post();
        return true;
    }

    // dravo_position and dravo_events as the module writes them (at `records`: a position of 32
    // bytes, then events of 40), for the page to read: the position's 8 words, then 10 an event.
    post(stopped) {
        const m = this.m, at = this.records, player = this.player, words = (count) => [...new Int32Array(m.memory.buffer, at, count)];
        const events = [];
        this.unposted = 0;
        for (let count; (count = m.dravo_events(player, at, 25)) > 0;) events.push(...words(10 * count));
        m.dravo_position(player, at);
        this.port.postMessage({ words: [...words(8), ...events], lost: Number(m.dravo_events_lost(player)),
                                ended: !!m.dravo_ended(player), at: this.at, stopped });
    }
}

registerProcessor('dravo', DravoProcessor);
