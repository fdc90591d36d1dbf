// Tint (Dawn's Null back end) compiles every generated module of a corpus
// and Dawn builds a render pipeline of it with the GX pipeline layout, in
// one process. node shader_check.mjs <package dir> <list.json>
// Each entry: {file, dualSource, normal (location or -1), depth}.
// Prints "fail <file>: <message>" per refused module and "checked N".
import { readFileSync } from 'node:fs';
const [pkg, listPath] = process.argv.slice(2);
const { create, globals } = await import(pkg + '/index.js');
Object.assign(globalThis, globals);
const gpu = create(['backend=null']);
const adapter = await gpu.requestAdapter();
const features = adapter.features.has('dual-source-blending') ? ['dual-source-blending'] : [];
const requiredLimits = {};
for (const k of ['maxImmediateSize', 'maxStorageBuffersInVertexStage', 'maxStorageBuffersInFragmentStage'])
  if (adapter.limits[k] !== undefined) requiredLimits[k] = adapter.limits[k];
const device = await adapter.requestDevice({ requiredFeatures: features, requiredLimits });

const V = GPUShaderStage.VERTEX, F = GPUShaderStage.FRAGMENT;
const statics = device.createBindGroupLayout({ entries: [
  { binding: 0, visibility: V | F, buffer: { type: 'read-only-storage' } },
  { binding: 1, visibility: V | F, buffer: { type: 'read-only-storage' } }] });
const uniform = device.createBindGroupLayout({ entries: [
  { binding: 0, visibility: V | F, buffer: { type: 'uniform', hasDynamicOffset: true } }] });
const textureEntries = [];
for (let n = 0; n < 8; n++) {
  textureEntries.push({ binding: 2 * n, visibility: F, texture: { sampleType: 'float' } });
  textureEntries.push({ binding: 2 * n + 1, visibility: F, sampler: { type: 'filtering' } });
}
const textures = device.createBindGroupLayout({ entries: textureEntries });
const layout = device.createPipelineLayout({ bindGroupLayouts: [statics, uniform, textures], immediateSize: 64 });

const list = JSON.parse(readFileSync(listPath, 'utf8'));
let failed = 0;
for (const c of list) {
  const code = readFileSync(c.file, 'utf8');
  device.pushErrorScope('validation');
  const module = device.createShaderModule({ code });
  const info = await module.getCompilationInfo();
  const errors = info.messages.filter((m) => m.type === 'error');
  if (errors.length) {
    await device.popErrorScope();
    console.log(`fail ${c.file}: ${errors[0].lineNum}:${errors[0].linePos}: ${errors[0].message.split('\n')[0]}`);
    failed++;
    continue;
  }
  const targets = [{ format: 'rgba8unorm' }];
  if (c.dualSource)
    targets[0].blend = { color: { srcFactor: 'one', dstFactor: 'src1' }, alpha: { srcFactor: 'src1-alpha', dstFactor: 'zero' } };
  if (c.normal >= 0) {
    while (targets.length < c.normal) targets.push(null);
    targets[c.normal] = { format: 'rgba8unorm' };
  }
  device.createRenderPipeline({
    layout,
    vertex: { module, entryPoint: 'vs_main' },
    fragment: { module, entryPoint: 'fs_main', targets },
    primitive: { topology: 'triangle-list' },
    depthStencil: c.depth ? { format: 'depth32float', depthWriteEnabled: true, depthCompare: 'always' } : undefined,
  });
  const e = await device.popErrorScope();
  if (e) { console.log(`fail ${c.file}: pipeline: ${e.message.split('\n')[0]}`); failed++; }
}
console.log(`checked ${list.length}`);
process.exit(failed ? 1 : 0);
