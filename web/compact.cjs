// The site's copy of a script the player loads (the player's size counts them): its tokens as
// they are written, without comments or indentation, a line break wherever the source has one
// between two tokens (so that nothing a line break decides changes), else a space where it had
// one; its first line says where the commented source is. Run by the build:
//   node compact.cjs SOURCE OUTPUT    (acorn: Debian's node-acorn, which emscripten depends on)
const fs = require('fs');
const path = require('path');
let acorn;
try {
    acorn = require('acorn');
} catch {
    acorn = require('/usr/share/nodejs/acorn');
}

const [source, output] = process.argv.slice(2);
const text = fs.readFileSync(source, 'utf8');
let out = '', last = 0, first = true;
for (const token of acorn.tokenizer(text, { ecmaVersion: 'latest', sourceType: 'module' })) {
    const gap = text.slice(last, token.start);
    if (!first) out += /[\n\r\u2028\u2029]/.test(gap) ? '\n' : gap ? ' ' : '';
    first = false;
    out += text.slice(token.start, token.end);
    last = token.end;
}
fs.writeFileSync(output, `// dravo's web/${path.basename(source)}, without its comments\n${out}\n`);
