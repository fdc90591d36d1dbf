// Compiles WGSL files with Dawn's own shader compiler (Null back end, core
// features) and prints each error; exits 1 when any file has one.
// node tint_check.mjs <package dir> <wgsl file>...
import { readFileSync, writeSync } from 'node:fs';
const [pkg, ...files] = process.argv.slice(2);
const { create, globals } = await import(pkg + '/index.js');
Object.assign(globalThis, globals);
const adapter = await create(['backend=null']).requestAdapter();
const device = await adapter.requestDevice();
let failed = false;
for (const f of files) {
  const module = device.createShaderModule({ code: readFileSync(f, 'utf8') });
  const info = await module.getCompilationInfo();
  for (const m of info.messages)
    if (m.type === 'error') {
      // Written at once: console.log queues for a pipe, and process.exit drops the queue.
      writeSync(1, `${f}:${m.lineNum}:${m.linePos}: ${m.message}\n`);
      failed = true;
    }
}
process.exit(failed ? 1 : 0);
