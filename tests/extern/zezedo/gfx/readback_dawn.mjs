// Runs one of the readback compute shaders on Dawn's OpenGL back end and
// prints the output words' bytes as hex.
// node readback_dawn.mjs <package dir> pack <wgsl> <w> <h> <texels hex> <params hex> <words>
// node readback_dawn.mjs <package dir> gather <wgsl> <w> <h> <texels hex> <depth> <entries hex> <params hex> <words>
import { readFileSync } from 'node:fs';
const [pkg, kind, wgslPath, ...args] = process.argv.slice(2);
const { create, globals } = await import(pkg + '/index.js');
Object.assign(globalThis, globals);
const adapter = await create(['backend=opengl']).requestAdapter({ featureLevel: 'compatibility' });
const device = await adapter.requestDevice();
device.onuncapturederror = (e) => { console.error('dawn error: ' + e.error.message); process.exit(2); };
const queue = device.queue;
// Compatibility mode (all Dawn offers on GL here) loads no depth texture in
// a compute shader: the gather's depth comes from an R32Float texture
// holding the same value, read by the same expression.
let code = readFileSync(wgslPath, 'utf8');
if (kind === 'gather')
  code = code.replace('var efb_depth: texture_depth_2d;', 'var efb_depth: texture_2d<f32>;')
    .replace('textureLoad(efb_depth, coord, 0)', 'textureLoad(efb_depth, coord, 0).r');
const module = device.createShaderModule({ code });
for (const m of (await module.getCompilationInfo()).messages)
  if (m.type === 'error') { console.error('wgsl: ' + m.message); process.exit(3); }

const bytes = (hex) => Uint8Array.from(Buffer.from(hex, 'hex'));
function buffer(data, usage, size = data.length) {
  const b = device.createBuffer({ size: Math.max(16, Math.ceil(size / 16) * 16), usage: usage | GPUBufferUsage.COPY_DST });
  if (data.length) queue.writeBuffer(b, 0, data);
  return b;
}
function colour(w, h, hex) {
  const t = device.createTexture({ size: [w, h], format: 'rgba8unorm',
    usage: GPUTextureUsage.TEXTURE_BINDING | GPUTextureUsage.COPY_DST });
  queue.writeTexture({ texture: t }, bytes(hex), { bytesPerRow: w * 4 }, [w, h]);
  return t;
}
// The same split as the product: up to 65535 groups in x, the rest in y.
function groups(words) {
  const g = Math.ceil(words / 64);
  return [Math.min(Math.max(g, 1), 65535), g === 0 ? 1 : Math.ceil(g / 65535)];
}

const w = Number(args[0]), h = Number(args[1]);
const texture = colour(w, h, args[2]);
let entries, words;
const tex = (binding) => ({ binding, visibility: GPUShaderStage.COMPUTE, texture: { sampleType: 'unfilterable-float' } });
const buf = (binding, type) => ({ binding, visibility: GPUShaderStage.COMPUTE, buffer: { type } });
const bindings = kind === 'pack' ? [tex(0), buf(1, 'uniform'), buf(2, 'storage')]
  : [tex(0), tex(1), buf(2, 'read-only-storage'), buf(3, 'uniform'), buf(4, 'storage')];
const bindGroupLayout = device.createBindGroupLayout({ entries: bindings });
const pipeline = device.createComputePipeline({
  layout: device.createPipelineLayout({ bindGroupLayouts: [bindGroupLayout] }),
  compute: { module, entryPoint: 'cs_main' } });
const out = buffer(new Uint8Array(0), GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_SRC, Number(args.at(-1)) * 4);
const enc = device.createCommandEncoder();
if (kind === 'pack') {
  words = Number(args[4]);
  entries = [{ binding: 0, resource: texture.createView() },
    { binding: 1, resource: { buffer: buffer(bytes(args[3]), GPUBufferUsage.UNIFORM) } },
    { binding: 2, resource: { buffer: out } }];
} else {
  words = Number(args[6]);
  const depth = device.createTexture({ size: [w, h], format: 'r32float',
    usage: GPUTextureUsage.TEXTURE_BINDING | GPUTextureUsage.COPY_DST });
  queue.writeTexture({ texture: depth }, new Float32Array(w * h).fill(Number(args[3])), { bytesPerRow: w * 4 }, [w, h]);
  entries = [{ binding: 0, resource: depth.createView() }, { binding: 1, resource: texture.createView() },
    { binding: 2, resource: { buffer: buffer(bytes(args[4]), GPUBufferUsage.STORAGE) } },
    { binding: 3, resource: { buffer: buffer(bytes(args[5]), GPUBufferUsage.UNIFORM) } },
    { binding: 4, resource: { buffer: out } }];
}
const pass = enc.beginComputePass();
pass.setPipeline(pipeline);
pass.setBindGroup(0, device.createBindGroup({ layout: bindGroupLayout, entries }));
pass.dispatchWorkgroups(...groups(words));
pass.end();
const read = device.createBuffer({ size: out.size, usage: GPUBufferUsage.COPY_DST | GPUBufferUsage.MAP_READ });
enc.copyBufferToBuffer(out, 0, read, 0, out.size);
queue.submit([enc.finish()]);
await read.mapAsync(GPUMapMode.READ);
console.log(Buffer.from(new Uint8Array(read.getMappedRange()).slice(0, words * 4)).toString('hex'));
process.exit(0);
