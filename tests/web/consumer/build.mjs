// Bundles src/main.js as a user of each bundler does, with the bundler's defaults, into
// dist/BUNDLER/ beside an index.html that loads it.
//   node build.mjs esbuild|vite|webpack
import { copyFile, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = dirname(fileURLToPath(import.meta.url));
const bundler = process.argv[2];
const out = join(root, 'dist', bundler);
await rm(out, { recursive: true, force: true });
await mkdir(out, { recursive: true });
const page = async (script, type) =>
    writeFile(join(out, 'index.html'), (await readFile(join(root, 'index.html'), 'utf8'))
        .replace('<script type="module" src="/src/main.js"></script>', `<script type="${type}" src="${script}"></script>`));

if (bundler === 'esbuild') {
    const esbuild = await import('esbuild');
    await esbuild.build({ entryPoints: [join(root, 'src/main.js')], bundle: true, format: 'esm', splitting: true,
                          minify: true, outdir: out, logLevel: 'warning' });
    // esbuild copies no files: the package's README says which go beside the bundle
    for (const file of ['dravo-player.wasm', 'dravo-worklet.js', 'dravo-studio.wasm', 'dravo-pack-worker.js'])
        await copyFile(join(root, 'node_modules/dravo', file), join(out, file));
    await page('main.js', 'module');
} else if (bundler === 'vite') {
    const { build } = await import('vite');
    await build({ root, logLevel: 'warn', build: { outDir: out, emptyOutDir: true } });
} else if (bundler === 'webpack') {
    const { default: webpack } = await import('webpack');
    const stats = await new Promise((resolve, reject) => webpack({
        mode: 'production', context: root, entry: './src/main.js', output: { path: out },
    }, (error, result) => (error ? reject(error) : resolve(result))));
    const { errors, warnings } = stats.toJson({ all: false, errors: true, warnings: true });
    for (const w of warnings) console.warn(`webpack: ${w.message}`);
    if (stats.hasErrors()) throw new Error(errors.map((e) => e.message).join('\n'));
    await page('main.js', 'text/javascript');
} else {
    console.error('usage: node build.mjs esbuild|vite|webpack');
    process.exit(2);
}
