// Draws generated GX modules on Dawn's OpenGL back end (EGL surfaceless):
// one triangle of three vertices into a 4x4 RGBA8 target, with the GX
// pipeline layout, texture map 0 from the given texels (nearest) and the
// other maps empty. node shader_draw.mjs <package dir> <list>
// List lines: <wgsl file> <vbuf> <abuf> <ubuf> <immediates> <texels>, bytes
// in hex. Prints the target's bytes in hex, one draw per line.
import { readFileSync } from 'node:fs';
const [pkg, listPath] = process.argv.slice(2);
const { create, globals } = await import(pkg + '/index.js');
Object.assign(globalThis, globals);
const gpu = create(['backend=opengl']);
const adapter = await gpu.requestAdapter({ featureLevel: 'compatibility' });
const requiredLimits = {};
for (const k of ['maxImmediateSize', 'maxStorageBuffersInVertexStage', 'maxStorageBuffersInFragmentStage'])
  if (adapter.limits[k] !== undefined) requiredLimits[k] = adapter.limits[k];
const device = await adapter.requestDevice({ requiredLimits });
device.onuncapturederror = (e) => { console.error('dawn error: ' + e.error.message); };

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

const bytes = (h) => Uint8Array.from(h.match(/../g) ?? [], (x) => parseInt(x, 16));
const buffer = (data, usage) => {
  const b = device.createBuffer({ size: Math.max(16, Math.ceil(data.length / 4) * 4), usage: usage | GPUBufferUsage.COPY_DST });
  const padded = new Uint8Array(b.size);
  padded.set(data);
  device.queue.writeBuffer(b, 0, padded);
  return b;
};
const texture = (w, h, data) => {
  const t = device.createTexture({ size: [w, h], format: 'rgba8unorm', usage: GPUTextureUsage.TEXTURE_BINDING | GPUTextureUsage.COPY_DST });
  device.queue.writeTexture({ texture: t }, data, { bytesPerRow: w * 4 }, [w, h]);
  return t;
};
const sampler = device.createSampler();
const empty = texture(1, 1, new Uint8Array(4));

const lines = readFileSync(listPath, 'utf8').split('\n').filter((l) => l.length);
for (const line of lines) {
  const [file, vb, ab, ub, im, tx] = line.split(' ');
  const module = device.createShaderModule({ code: readFileSync(file, 'utf8') });
  const pipeline = device.createRenderPipeline({
    layout, vertex: { module, entryPoint: 'vs_main' },
    fragment: { module, entryPoint: 'fs_main', targets: [{ format: 'rgba8unorm' }] },
    primitive: { topology: 'triangle-list' } });
  const vbuf = buffer(bytes(vb), GPUBufferUsage.STORAGE), abuf = buffer(bytes(ab), GPUBufferUsage.STORAGE);
  const ubuf = buffer(bytes(ub), GPUBufferUsage.UNIFORM);
  const tex = texture(4, 4, bytes(tx));
  const entries = [];
  for (let n = 0; n < 8; n++) {
    entries.push({ binding: 2 * n, resource: (n === 0 ? tex : empty).createView() });
    entries.push({ binding: 2 * n + 1, resource: sampler });
  }
  const g0 = device.createBindGroup({ layout: statics, entries: [{ binding: 0, resource: { buffer: vbuf } }, { binding: 1, resource: { buffer: abuf } }] });
  const g1 = device.createBindGroup({ layout: uniform, entries: [{ binding: 0, resource: { buffer: ubuf, size: bytes(ub).length } }] });
  const g2 = device.createBindGroup({ layout: textures, entries });
  const target = device.createTexture({ size: [4, 4], format: 'rgba8unorm', usage: GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.COPY_SRC });
  const readback = device.createBuffer({ size: 256 * 4, usage: GPUBufferUsage.COPY_DST | GPUBufferUsage.MAP_READ });
  const enc = device.createCommandEncoder();
  const pass = enc.beginRenderPass({ colorAttachments: [{ view: target.createView(), loadOp: 'clear', storeOp: 'store', clearValue: [0, 0, 0, 0] }] });
  pass.setPipeline(pipeline);
  pass.setBindGroup(0, g0);
  pass.setBindGroup(1, g1, [0]);
  pass.setBindGroup(2, g2);
  pass.setImmediates(0, new Uint32Array(bytes(im).buffer));
  pass.draw(3);
  pass.end();
  enc.copyTextureToBuffer({ texture: target }, { buffer: readback, bytesPerRow: 256 }, [4, 4]);
  device.queue.submit([enc.finish()]);
  await readback.mapAsync(GPUMapMode.READ);
  const px = new Uint8Array(readback.getMappedRange());
  let out = '';
  for (let y = 0; y < 4; y++) for (let i = 0; i < 16; i++) out += px[y * 256 + i].toString(16).padStart(2, '0');
  readback.unmap();
  console.log(out);
}
process.exit(0);
