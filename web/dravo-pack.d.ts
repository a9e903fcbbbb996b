// dravo's packer alone (dravo-pack.js): what a page imports from 'dravo/pack', without the player.
import type { Bytes, PackOptions, PackResult } from './dravo.js';

export type { Bytes, PackOptions, PackedSample, PackResult } from './dravo.js';

/** Packs an .xm as dravo-pack does, in a worker; the first call fetches dravo-studio.wasm. An Error
 *  with the packer's reason (its warnings and samples on it) for a song it refuses. */
export function pack(xm: Bytes, options?: PackOptions): Promise<PackResult>;
/** The .xm dravo-pack unpack writes from a packed song, each sample named with its codec. */
export function unpack(packed: Bytes): Promise<Uint8Array>;

/** A packer of its own; base, where given, the folder of dravo-studio.wasm and dravo-pack-worker.js
 *  (absolute, or relative to the page). */
export function startPacker(base?: string | URL): Promise<{
    pack(xm: Bytes, options?: PackOptions): Promise<PackResult>;
    unpack(packed: Bytes): Promise<Uint8Array>;
}>;
