// The site's copy of a script the player loads (the player's size counts them): its tokens as
// they are written, without comments, indentation or line breaks, a space only where two tokens
// would otherwise run together; its first line says where the commented source is. The copy must
// parse to the same program as the source (a line break that automatic semicolon insertion needs
// would be lost): otherwise it is refused, naming the first place they differ. Run by the build:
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
const options = { ecmaVersion: 'latest', sourceType: 'module' };
const word = /[\w$\\\u0080-\uffff]/;
let out = '';
for (const token of acorn.tokenizer(text, options)) {
    const next = text.slice(token.start, token.end);
    const a = out.slice(-1), b = next[0];
    // words run together; so do + +, - -, and / / or / * (a comment)
    if (out && ((word.test(a) && word.test(b)) || (a === b && '+-/'.includes(a)) || (a === '/' && b === '*'))) out += ' ';
    out += next;
}

// The two programs' trees, without the places of their nodes.
const tree = (code) => JSON.stringify(acorn.parse(code, options), (key, value) =>
    ['start', 'end', 'raw'].includes(key) ? undefined : value);
const want = tree(text);
let got, why;
try {
    got = tree(out);
} catch (e) {
    why = `it does not parse (${e.message})`;
}
if (got !== want) {
    let k = 0;
    while (got && k < want.length && want[k] === got[k]) ++k;
    why ??= `its tree differs from "${want.slice(Math.max(0, k - 60), k + 60)}"`;
    console.error(`compact.cjs: ${source}: the copy without comments is another program: ${why}: write the ` +
                  'semicolons out');
    process.exit(1);
}
fs.writeFileSync(output, `// dravo's web/${path.basename(source)}, without its comments\n${out}\n`);
