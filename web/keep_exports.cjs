// A WebAssembly module with only the exports named kept: emscripten exports what its own runtime
// would use (the stack, errno, the function table, its thread queue), which dravo.js, standing in
// for that runtime, never calls; wasm-opt then drops what only those reached. Run by the build:
//   node keep_exports.cjs MODULE NAME...    (rewrites MODULE; refuses a name it does not export)
const fs = require('fs');

const [path, ...keep] = process.argv.slice(2);
const wasm = fs.readFileSync(path);
const readLeb = (at) => {
    let value = 0, shift = 0, byte;
    do {
        byte = wasm[at++];
        value += (byte & 0x7f) * 2 ** shift;
        shift += 7;
    } while (byte & 0x80);
    return [value, at];
};
const leb = (value) => {
    const out = [];
    do {
        out.push((value % 128) | (value >= 128 ? 0x80 : 0));
        value = Math.floor(value / 128);
    } while (value);
    return Buffer.from(out);
};

const parts = [wasm.subarray(0, 8)];
const found = new Set();
for (let at = 8; at < wasm.length;) {
    const id = wasm[at];
    const [size, body] = readLeb(at + 1);
    const end = body + size;
    if (id !== 7) {
        parts.push(wasm.subarray(at, end));
    } else {
        // the export section: a count, then each export's name, kind byte and index
        let [count, entry] = readLeb(body);
        const kept = [];
        while (count--) {
            const [length, name] = readLeb(entry);
            const text = wasm.subarray(name, name + length).toString();
            const [, next] = readLeb(name + length + 1);
            if (keep.includes(text)) {
                kept.push(wasm.subarray(entry, next));
                found.add(text);
            }
            entry = next;
        }
        const section = Buffer.concat([leb(kept.length), ...kept]);
        parts.push(Buffer.from([7]), leb(section.length), section);
    }
    at = end;
}
const missing = keep.filter((name) => !found.has(name));
if (missing.length) {
    console.error(`keep_exports.cjs: ${path} exports no ${missing.join(', ')}`);
    process.exit(1);
}
fs.writeFileSync(path, Buffer.concat(parts));
