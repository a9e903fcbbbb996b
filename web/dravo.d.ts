// dravo's player for web pages (dravo.js): what a page imports from 'dravo'. The package's
// README.md says how to serve its files; include/dravo.h in dravo's tree what each call does.

/** The bytes of a packed song or of an .xm file, as a page holds them: an ArrayBuffer (shared or
 *  not), a typed array or a DataView. */
export type Bytes = ArrayBufferLike | ArrayBufferView;

/** What is heard now (include/dravo.h's DravoPosition). */
export interface Position {
    /** The last song frame heard: frames of an uninterrupted play from the song's start, loops included. */
    frame: number;
    order: number;
    pattern: number;
    /** The row whose cells play. */
    row: number;
    tick: number;
    /** The song's elapsed time as the engine counts it, carried on to the frame. */
    elapsedMs: number;
}

/** An event, heard once at its frame (include/dravo.h's DravoEvent). */
export interface DravoEvent {
    frame: number;
    /** 'row' at each row's first tick; 'note' where a note starts; 'cue' for each EFy; 'loop' where
     *  the song starts over; 'end' at the last frame of the last pass (setLoops). */
    kind: 'row' | 'note' | 'cue' | 'loop' | 'end' | 'unknown';
    order: number;
    row: number;
    /** note, cue: 0-based. */
    channel: number;
    /** note: 1..96 as in the song. */
    note: number;
    /** note: 1-based. */
    instrument: number;
    /** cue: the y of EFy; note: the channel volume 0..64. */
    value: number;
}

/** A player: an engine of its own, pulled by the page (render) or played by a node (Dravo.play).
 *  Frames are song frames, whole Numbers from 0 on. */
export interface Player {
    /** The rate it was opened at, in frames per second. */
    readonly rate: number;
    /** The song's channel count (what note and cue events' channel is below). */
    readonly channels: number;

    /** Interleaved stereo, 2 * frames samples, as dravo_render writes them: the song's frames,
     *  then silence (paused, or after the end). Refused while a node plays the player. */
    render(frames: number): Int16Array;
    /** What is heard now: while a node plays the player, what the worklet handed out less the
     *  context's output latency, as it posts it every 512 frames. */
    position(): Position;
    /** The events heard since the last call, oldest first. */
    events(): DravoEvent[];
    /** Events dropped since the last call because the page read too seldom. */
    eventsLost(): number;
    /** Frames between what render hands out and what the listener hears, for a page that plays what
     *  it pulls through its own output. Refused while a node plays the player. */
    setLatency(frames: number): void;

    /** Silence that does not advance (true), or on (false). */
    pause(paused?: boolean): void;
    /** What was asked last. */
    paused(): boolean;
    /** Exact from the next frame rendered, bit for bit; taken up by the next render (by the worklet,
     *  at its next quantum). RangeError unless a whole number from 0 on. */
    seek(frame: number): void;
    /** Where the song's first pass reaches that row; -1 where it does not. */
    frameOf(order: number, row: number): number;
    /** One pass of the song, in frames. */
    duration(): number;
    /** Where pass `pass` ends (0: duration()): the length of a play of pass + 1 passes. */
    passEnd(pass: number): number;
    /** -1 endless (the start's), 0 one pass, n: n more passes after the first. */
    setLoops(loops: number): void;
    /** True once the end of the last pass is heard. */
    ended(): boolean;
    /** The master volume 0..1 (outside: the nearer end), ramped over `frames` (0: at once, over the
     *  mixer's short ramp). */
    setVolume(volume: number, frames?: number): void;
    /** Mutes (or, with false, unmutes) a channel, 0-based; one beyond the song's is ignored. */
    mute(channel: number, muted?: boolean): void;
    /** Goes on at order, row when the song next reaches a row that is a multiple of every (1: the
     *  next row; 0: the pattern's end). RangeError outside the song, or every outside 0..65535. */
    jump(order: number, row: number, every?: number): void;

    /** Ends playing through the node; the player goes on from the frame after the last one the
     *  worklet handed out. */
    stop(): Promise<void>;
    /** Frees the player (and stops its node); every call after throws. */
    close(): void;
}

/** The node Dravo.play makes. */
export interface DravoNode extends AudioWorkletNode {
    /** True where the context waited for a gesture when it was made: it resumes at the first click,
     *  touch or key. */
    needsGesture?: boolean;
}

/** dravo-pack's options. */
export interface PackOptions {
    /** The codec of every instrument's samples: 'auto' (the smallest above minSnr, else 'pcm'),
     *  'alaw', 'mulaw', 'ms-adpcm', 'ima-adpcm', 'gsm', 'pcm' (kept whole); the default is
     *  dravo-pack's, 'auto'. */
    codec?: string;
    /** auto's floor, in dB (-20..120; 20 by default). */
    minSnr?: number;
    /** A codec for some instruments, by their 1-based numbers: { 3: 'alaw' }. */
    instrumentCodecs?: Record<number | string, string>;
    /** The cross-fade the loader applies to looped samples, in percent of the loop (0..100). */
    crossfade?: number;
    /** The block gain 0..255: the loader multiplies by (gain + 16) / 16, the packer divides first. */
    gain?: number;
    /** Each sample's original and coded 16-bit audio, and its rate, on its row. */
    pcm?: boolean;
}

/** A sample as packed. */
export interface PackedSample {
    instrument: number;
    sample: number;
    codec: string;
    bytes: number;
    /** Signal to noise in dB; Infinity when lossless. */
    snr: number;
    /** With pcm: true. */
    original?: Int16Array;
    coded?: Int16Array;
    /** With pcm: true: the sample's rate at C-4. */
    rate?: number;
}

export interface PackResult {
    /** The packed song: dravo-pack's bytes for the same options. */
    packed: Uint8Array;
    samples: PackedSample[];
    /** Where dravo plays the song differently from FastTracker 2, one a line. */
    warnings: string[];
}

/** What loadDravo gives: the player's module, compiled once. */
export interface Dravo {
    readonly module: WebAssembly.Module;
    /** A player of a packed song at `rate` (8,000 to 192,000; 44,100 by default). Throws an Error
     *  with the checker's reason for a song it refuses. */
    open(packed: Bytes, rate?: number): Player;
    /** The library's version, "MAJOR.MINOR.PATCH". */
    version(): string;
    /** An AudioWorkletNode (two channels) that plays the player from where it stands; while it plays,
     *  the worklet's engine is the player. The context's sampleRate must be the player's rate. */
    play(context: BaseAudioContext, player: Player, options?: { connect?: boolean }): Promise<DravoNode>;
    /** Packs an .xm as dravo-pack does (in a worker: dravo-pack.js, loaded at the first call). */
    pack(xm: Bytes, options?: PackOptions): Promise<PackResult>;
    /** The .xm dravo-pack unpack writes from a packed song, each sample named with its codec. */
    unpack(packed: Bytes): Promise<Uint8Array>;
}

/** Fetches and compiles dravo-player.wasm: beside dravo.js, or in `base` (a folder's URL, absolute
 *  or relative to the page), where dravo.play and dravo.pack then find the other files too. */
export function loadDravo(options?: { base?: string | URL }): Promise<Dravo>;

/** Resumes a suspended context at the page's first click, touch or key (dravo.play calls it). */
export function resumeOnGesture(context: AudioContext): void;
