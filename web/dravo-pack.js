// dravo.pack's side on the page: the packer's worker (dravo-pack-worker.js), started when the page
// first packs, fed with dravo-studio.wasm compiled here. dravo.js imports this module only then,
// so that a page that only plays loads nothing of the packer; a page that only packs imports it
// alone (the package's "dravo/pack"):
//   import { pack, unpack } from 'dravo/pack';
//   const { packed, samples, warnings } = await pack(xm, { codec: 'auto' });
import { bytesOf, fetchModule } from './dravo.js';

// A packer of its own: its module compiled, its worker started at the first request. `base`, where
// given, is the folder of dravo-studio.wasm and dravo-pack-worker.js (absolute, or relative to the
// page), in place of this module's.
export async function startPacker(base) {
    base &&= new URL(base, location.href);
    const module = await WebAssembly.compile(await fetchModule(
        base ? new URL('dravo-studio.wasm', base) : new URL('./dravo-studio.wasm', import.meta.url), 'dravo-studio.wasm'));
    const waiting = new Map();
    let worker = null;
    let next = 0;

    const start = () => {
        // the literal forms bundlers follow, each where it applies
        worker = base ? new Worker(new URL('dravo-pack-worker.js', base))
                      : new Worker(new URL('./dravo-pack-worker.js', import.meta.url));
        worker.postMessage({ module });
        worker.onmessage = ({ data }) => {
            const { resolve, reject } = waiting.get(data.id);
            waiting.delete(data.id);
            if (data.error === undefined) return resolve(data.result);
            const error = new Error(data.error);
            error.warnings = data.warnings ?? [];
            error.samples = data.samples ?? [];
            reject(error);
        };
        // a worker that dies takes its requests with it; the next request starts another
        worker.onerror = (event) => {
            event.preventDefault();
            for (const { reject } of waiting.values()) reject(new Error(`the packer failed: ${event.message}`));
            waiting.clear();
            worker.terminate();
            worker = null;
        };
    };

    const ask = (message, transfer) => new Promise((resolve, reject) => {
        if (!worker) start();
        const id = ++next;
        waiting.set(id, { resolve, reject });
        worker.postMessage({ id, ...message }, transfer);
    });

    return {
        pack(xm, options = {}) {
            const copy = bytesOf(xm, 'dravo.pack').slice();
            return ask({ pack: copy, options: { ...options } }, [copy.buffer]);
        },
        unpack(packed) {
            const copy = bytesOf(packed, 'dravo.unpack').slice();
            return ask({ unpack: copy }, [copy.buffer]);
        },
    };
}

let shared = null;
const packer = () => {
    shared ??= startPacker();
    shared.catch(() => (shared = null));
    return shared;
};

// dravo.pack and dravo.unpack, on a packer shared by the page's calls.
export const pack = async (xm, options) => (await packer()).pack(xm, options);
export const unpack = async (packed) => (await packer()).unpack(packed);
