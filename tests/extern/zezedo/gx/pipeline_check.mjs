// Creates GX render pipelines on Dawn's Null back end from the states our
// pipeline builder chose, so Tint and Dawn validate them as our layer does.
// node pipeline_check.mjs <package dir> <cases.json>
// Each case: {label, wgsl, dualSource, depthFormat, targets: [{format, blend, writeMask}],
//             primitive: {cullMode, frontFace}, depthStencil: {...} | null, sampleCount}
import { readFileSync } from 'node:fs';
const [pkg, casesPath] = process.argv.slice(2);
const { create, globals } = await import(pkg + '/index.js');
Object.assign(globalThis, globals);
const gpu = create(['backend=null']);
const adapter = await gpu.requestAdapter();
const features = adapter.features.has('dual-source-blending') ? ['dual-source-blending'] : [];
const device = await adapter.requestDevice({ requiredFeatures: features });
device.onuncapturederror = (e) => { console.error('dawn error: ' + e.error.message); process.exit(2); };

const V = GPUShaderStage.VERTEX, F = GPUShaderStage.FRAGMENT;
const statics = device.createBindGroupLayout({ entries: [
  { binding: 0, visibility: V, buffer: { type: 'read-only-storage' } },
  { binding: 1, visibility: V | F, buffer: { type: 'read-only-storage' } }] });
const uniform = device.createBindGroupLayout({ entries: [
  { binding: 0, visibility: V | F, buffer: { type: 'uniform', hasDynamicOffset: true } }] });
const textureEntries = [];
for (let n = 0; n < 8; n++) {
  textureEntries.push({ binding: 2 * n, visibility: F, texture: { sampleType: 'float' } });
  textureEntries.push({ binding: 2 * n + 1, visibility: F, sampler: { type: 'filtering' } });
}
const textures = device.createBindGroupLayout({ entries: textureEntries });
const layout = device.createPipelineLayout({ bindGroupLayouts: [statics, uniform, textures] });

const cases = JSON.parse(readFileSync(casesPath, 'utf8'));
let failed = 0;
for (const c of cases) {
  if (c.dualSource && !features.length) { console.log(`skip ${c.label}`); continue; }
  const module = device.createShaderModule({ code: c.wgsl });
  const info = await module.getCompilationInfo();
  const errors = info.messages.filter((m) => m.type === 'error');
  if (errors.length) { console.log(`fail ${c.label}: wgsl: ${errors[0].message}`); failed++; continue; }
  const desc = {
    label: c.label, layout,
    vertex: { module, entryPoint: 'vs_main' },
    primitive: { topology: 'triangle-list', ...c.primitive },
    multisample: { count: c.sampleCount, mask: 0xFFFFFFFF },
    fragment: { module, entryPoint: 'fs_main', targets: c.targets },
  };
  if (c.depthStencil) desc.depthStencil = c.depthStencil;
  device.pushErrorScope('validation');
  try {
    await device.createRenderPipelineAsync(desc);
    const err = await device.popErrorScope();
    if (err) { console.log(`fail ${c.label}: ${err.message}`); failed++; } else console.log(`ok ${c.label}`);
  } catch (e) {
    await device.popErrorScope();
    console.log(`fail ${c.label}: ${e.message}`); failed++;
  }
}
process.exit(failed ? 1 : 0);
