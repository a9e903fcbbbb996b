// A page as a user of dravo's package writes it, bundled by each bundler: it plays the song through
// an OfflineAudioContext and checks what it hears against dravo-render's, seeks and fades while it
// plays, then packs a song with the packer the package splits off. window.consumer settles on the
// faults found (none: an empty list). The page's ?data= is where the test serves the references.
import { loadDravo } from 'dravo';
import pkg from 'dravo/package.json';

const data = new URLSearchParams(location.search).get('data');
const fetchBytes = async (name) => {
    const reply = await fetch(data + name);
    if (!reply.ok) throw new Error(`${data}${name}: ${reply.status}`);
    return new Uint8Array(await reply.arrayBuffer());
};
const samples = async (name) => new Int16Array((await fetchBytes(name)).buffer.slice(44)); // a WAV's
const difference = (got, want) => {
    if (got.length !== want.length) return `lengths ${got.length} and ${want.length}`;
    for (let k = 0; k < got.length; ++k) if (got[k] !== want[k]) return `first difference at ${k}: ${got[k]} and ${want[k]}`;
    return '';
};
const interleaved = (audio) => {
    const [left, right] = [audio.getChannelData(0), audio.getChannelData(1)];
    const out = new Float32Array(2 * left.length);
    for (let k = 0; k < left.length; ++k) [out[2 * k], out[2 * k + 1]] = [left[k], right[k]];
    return out;
};
const wasmFetched = () => performance.getEntriesByType('resource').filter((e) => /\.wasm($|\?)/.test(e.name)).length;

async function check() {
    const faults = [];
    const fault = (what, text) => text && faults.push(`${what}: ${text}`);
    const dravo = await loadDravo();
    fault('version', dravo.version() !== pkg.version && `dravo.version() ${dravo.version()}, package.json ${pkg.version}`);
    const song = await fetchBytes('song.pack');
    const render = await samples('song.wav');

    // the worklet from the start, song frame for frame
    const frames = 2 * 44100;
    const player = dravo.open(song.buffer, 44100);
    let context = new OfflineAudioContext(2, frames, 44100);
    await dravo.play(context, player);
    const want = Float32Array.from(render.subarray(0, 2 * frames), (v) => v / 32768);
    fault('the worklet against dravo-render', difference(interleaved(await context.startRendering()), want));
    player.close();

    // a seek at one quantum and a fade at a later one, each taken up where it was asked: against
    // a pulled player steered at the same frames, and dravo-render's song up to the fade
    const part = 100 * 128, sought = 200001, fade = 4410;
    const steer = (p, k) => (k === 1 ? p.seek(sought) : p.setVolume(0, fade));
    const pulled = dravo.open(new DataView(song.buffer), 44100);
    const reference = new Int16Array(2 * 4 * part);
    for (let k = 0; k < 4; ++k) {
        if (k) steer(pulled, k);
        reference.set(pulled.render(part), 2 * k * part);
    }
    const steered = dravo.open(song, 44100);
    context = new OfflineAudioContext(2, 4 * part, 44100);
    for (const k of [1, 2])
        context.suspend((k * part) / 44100).then(() => { steer(steered, k); context.resume(); });
    await dravo.play(context, steered);
    const heard = interleaved(await context.startRendering());
    fault('a seek and a fade against the pulled player', difference(heard, Float32Array.from(reference, (v) => v / 32768)));
    const expected = new Float32Array(2 * 2 * part);
    expected.set(want.subarray(0, 2 * part));
    expected.set(Float32Array.from(render.subarray(2 * sought, 2 * (sought + part)), (v) => v / 32768), 2 * part);
    fault('the seek against dravo-render', difference(heard.subarray(0, 4 * part), expected));
    const faded = heard.subarray(2 * (2 * part + fade + 1024));
    fault('the fade', faded.some((v) => v !== 0) && 'not silent after it');
    const moved = steered.position().frame;
    fault('the position after the seek', !(moved > sought && moved <= sought + 3 * part) && `${moved}`);
    steered.close();
    pulled.close();

    // the packer: its own chunk and module, fetched only now
    const before = wasmFetched();
    const { pack } = await import('dravo/pack');
    const { packed } = await pack(await fetchBytes('song.xm'), { codec: 'ima-adpcm' });
    fault('dravo/pack against dravo-pack', difference(packed, await fetchBytes('song.ima-adpcm.pack')));
    fault('the packer loaded before it was asked for', (before !== 1 || wasmFetched() !== 2) &&
          `${before} WebAssembly modules, then ${wasmFetched()}`);
    return faults;
}

window.consumer = check().catch((e) => [`${e.name}: ${e.message}`]);
