// dravo.pack's side on the page: the packer's worker (dravo-pack-worker.js), started when the page
// first packs, fed with dravo-studio.wasm compiled here. dravo.js imports this module only then,
// so that a page that only plays loads nothing of the packer.

export async function startPacker(base) {
    const fetched = await fetch(new URL('dravo-studio.wasm', base));
    if (!fetched.ok) throw new Error(`dravo-studio.wasm: ${fetched.status} ${fetched.statusText}`);
    const module = await WebAssembly.compile(await fetched.arrayBuffer());
    const waiting = new Map();
    let worker = null;
    let next = 0;

    const start = () => {
        worker = new Worker(new URL('dravo-pack-worker.js', base));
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

    const bytesOf = (data, what) => {
        if (data instanceof ArrayBuffer) data = new Uint8Array(data);
        if (!(data instanceof Uint8Array)) throw new TypeError(`${what} takes the file's bytes as a Uint8Array`);
        return data.slice();
    };

    return {
        pack(xm, options = {}) {
            const copy = bytesOf(xm, 'dravo.pack');
            return ask({ pack: copy, options: { ...options } }, [copy.buffer]);
        },
        unpack(packed) {
            const copy = bytesOf(packed, 'dravo.unpack');
            return ask({ unpack: copy }, [copy.buffer]);
        },
    };
}
