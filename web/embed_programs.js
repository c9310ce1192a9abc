// Writes programs.js: the worker's code and both programs' emscripten code as
// one string, from which the page makes its Worker through a blob: URL, and
// their WebAssembly in base64, handed to the worker as bytes.
//   node embed_programs.js OUT worker.js srcpack.js srcunpack.js
'use strict';
const fs = require('fs');
const path = require('path');
const [out, worker, ...programs] = process.argv.slice(2);
let code = fs.readFileSync(worker, 'utf8');
const wasm = {};
for (const js of programs) {
  const name = path.basename(js, '.js');
  code += `\n${fs.readFileSync(js, 'utf8')}\nfactories[${JSON.stringify(name)}] = make_${name};\n`;
  wasm[name] = fs.readFileSync(js.replace(/\.js$/, '.wasm')).toString('base64');
}
fs.writeFileSync(out, '// Made by the build: the worker and the programs srcpack and srcunpack.\n'
  + `var programs = ${JSON.stringify({worker: code, wasm})};\n`);
