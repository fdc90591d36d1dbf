// Draws one of the device tests' scenes on Dawn's OpenGL back end with the
// WGSL the product generated, and prints the read-back bytes as hex.
// node dawn_draw.mjs <package dir> <scene> <wgsl file> [numbers...]
import { readFileSync } from 'node:fs';
const [pkg, scene, wgslPath, ...rest] = process.argv.slice(2);
const args = rest.map(Number);
const { create, globals } = await import(pkg + '/index.js');
Object.assign(globalThis, globals);
const gpu = create(['backend=opengl']);
const adapter = await gpu.requestAdapter({ featureLevel: 'compatibility' });
const device = await adapter.requestDevice();
device.onuncapturederror = (e) => { console.error('dawn error: ' + e.error.message); process.exit(2); };
const queue = device.queue;
const code = readFileSync(wgslPath, 'utf8');
const module = device.createShaderModule({ code });
const info = await module.getCompilationInfo();
for (const m of info.messages) if (m.type === 'error') { console.error('wgsl: ' + m.message); process.exit(3); }

const USAGE = GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.COPY_SRC | GPUTextureUsage.COPY_DST |
  GPUTextureUsage.TEXTURE_BINDING;
// The same texel pattern as pattern() in the C++ tests.
function pattern(w, h) {
  const out = new Uint8Array(w * h * 4);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
    const i = (y * w + x) * 4;
    out[i] = (x * 37 + y * 11) & 255; out[i + 1] = (x * 13 + y * 71) & 255;
    out[i + 2] = (x * x + y * 5) & 255; out[i + 3] = (x * 29 + y * 17 + 64) & 255;
  }
  return out;
}
function source(w, h) {
  const t = device.createTexture({ size: [w, h], format: 'rgba8unorm', usage: USAGE });
  queue.writeTexture({ texture: t }, pattern(w, h), { bytesPerRow: w * 4 }, [w, h]);
  return t;
}
async function read(tex, w, h, bpp = 4) {
  const pitch = Math.ceil(w * bpp / 256) * 256;
  const buf = device.createBuffer({ size: pitch * h, usage: GPUBufferUsage.COPY_DST | GPUBufferUsage.MAP_READ });
  const enc = device.createCommandEncoder();
  enc.copyTextureToBuffer({ texture: tex }, { buffer: buf, bytesPerRow: pitch, rowsPerImage: h }, [w, h, 1]);
  queue.submit([enc.finish()]);
  await buf.mapAsync(GPUMapMode.READ);
  const all = new Uint8Array(buf.getMappedRange().slice(0));
  const out = new Uint8Array(w * h * bpp);
  for (let y = 0; y < h; y++) out.set(all.subarray(y * pitch, y * pitch + w * bpp), y * w * bpp);
  return out;
}
const sampler = () => device.createSampler({ magFilter: 'linear', minFilter: 'linear', mipmapFilter: 'linear',
  lodMaxClamp: 1000 });
const hex = (a) => Buffer.from(a).toString('hex');

if (scene === 'copy') {
  // args: premultiplied, source w, h, target w, h
  const [premul, sw, sh, tw, th] = args;
  const target = device.createTexture({ size: [tw, th], format: 'rgba8unorm', usage: USAGE });
  const blend = premul ? { color: { operation: 'add', srcFactor: 'one', dstFactor: 'one-minus-src-alpha' },
    alpha: { operation: 'add', srcFactor: 'one', dstFactor: 'one-minus-src-alpha' } } : undefined;
  const pipeline = device.createRenderPipeline({ layout: 'auto', vertex: { module, entryPoint: 'vs_main' },
    fragment: { module, entryPoint: premul ? 'fs_premultiplied_alpha' : 'fs_opaque',
      targets: [{ format: 'rgba8unorm', blend }] } });
  const group = device.createBindGroup({ layout: pipeline.getBindGroupLayout(0),
    entries: [{ binding: 0, resource: sampler() }, { binding: 1, resource: source(sw, sh).createView() }] });
  const enc = device.createCommandEncoder();
  const pass = enc.beginRenderPass({ colorAttachments: [{ view: target.createView(), loadOp: 'clear',
    storeOp: 'store', clearValue: [0.2, 0.4, 0.6, 1.0] }] });
  pass.setPipeline(pipeline); pass.setBindGroup(0, group); pass.draw(3); pass.end();
  queue.submit([enc.finish()]);
  console.log(hex(await read(target, tw, th)));
} else if (scene === 'resample') {
  // args: mode, correction, source w, h, target w, h
  const [mode, correction, sw, sh, tw, th] = args;
  const target = device.createTexture({ size: [tw, th], format: 'rgba8unorm', usage: USAGE });
  const pipeline = device.createRenderPipeline({ layout: 'auto', vertex: { module, entryPoint: 'vs_main' },
    fragment: { module, entryPoint: 'fs_main', targets: [{ format: 'rgba8unorm' }] } });
  const u = new ArrayBuffer(16);
  new Uint32Array(u, 0, 1)[0] = mode;
  new Float32Array(u, 4, 3).set([tw, th, correction]);
  const ubuf = device.createBuffer({ size: 16, usage: GPUBufferUsage.UNIFORM | GPUBufferUsage.COPY_DST });
  queue.writeBuffer(ubuf, 0, u);
  const group = device.createBindGroup({ layout: pipeline.getBindGroupLayout(0), entries: [
    { binding: 0, resource: { buffer: ubuf, size: 16 } }, { binding: 1, resource: sampler() },
    { binding: 2, resource: source(sw, sh).createView() }] });
  const enc = device.createCommandEncoder();
  const pass = enc.beginRenderPass({ colorAttachments: [{ view: target.createView(), loadOp: 'clear',
    storeOp: 'store', clearValue: [0, 0, 0, 0] }] });
  pass.setPipeline(pipeline); pass.setBindGroup(0, group); pass.setViewport(0, 0, tw, th, 0, 1); pass.draw(3);
  pass.end();
  queue.submit([enc.finish()]);
  console.log(hex(await read(target, tw, th)));
} else if (scene === 'clear') {
  // args: color, alpha, depth, r, g, b, a, z
  const [color, alpha, depth, r, g, b, a, z] = args;
  const W = 8, H = 8;
  const c0 = device.createTexture({ size: [W, H], format: 'rgba8unorm', usage: USAGE });
  const ds = device.createTexture({ size: [W, H], format: 'depth32float', usage: USAGE });
  let mask0 = (color ? GPUColorWrite.RED | GPUColorWrite.GREEN | GPUColorWrite.BLUE : 0) | (alpha ? GPUColorWrite.ALPHA : 0);
  const targets = [{ format: 'rgba8unorm', writeMask: mask0, blend: {
    color: { operation: 'add', srcFactor: 'constant', dstFactor: 'zero' },
    alpha: { operation: 'add', srcFactor: 'constant', dstFactor: 'zero' } } }];
  // Normal buffers exist only on core devices, which Dawn's OpenGL back end
  // does not offer (compatibility mode wants one write mask for all targets):
  // the normal output is drawn into no target here.
  const pipeline = device.createRenderPipeline({ layout: device.createPipelineLayout({ bindGroupLayouts: [] }),
    vertex: { module, entryPoint: 'vs_main' }, fragment: { module, entryPoint: 'fs_main', targets },
    depthStencil: { format: 'depth32float', depthWriteEnabled: !!depth, depthCompare: 'always' } });
  const enc = device.createCommandEncoder();
  const atts = [{ view: c0.createView(), loadOp: 'clear', storeOp: 'store', clearValue: [0.1, 0.2, 0.3, 0.4] }];
  const pass = enc.beginRenderPass({ colorAttachments: atts, depthStencilAttachment: { view: ds.createView(),
    depthLoadOp: 'clear', depthStoreOp: 'store', depthClearValue: 1.0 } });
  pass.setPipeline(pipeline); pass.setBlendConstant([r, g, b, a]); pass.setViewport(0, 0, W, H, z, z);
  pass.setScissorRect(2, 2, 4, 4); pass.draw(3); pass.end();
  queue.submit([enc.finish()]);
  console.log(hex(await read(c0, W, H)));
} else if (scene === 'texconv') {
  // args: opaqueAlpha, w, h: an EFB copy conversion of the pattern, nearest, whole target
  const [opaque, w, h] = args;
  const target = device.createTexture({ size: [w, h], format: 'rgba8unorm', usage: USAGE });
  const pipeline = device.createRenderPipeline({ layout: 'auto', vertex: { module, entryPoint: 'vs_main' },
    fragment: { module, entryPoint: 'fs_main', targets: [{ format: 'rgba8unorm' }] } });
  const u = new ArrayBuffer(32);
  new Float32Array(u, 0, 4).set([0, 0, 1, 1]);
  new Uint32Array(u, 16, 1)[0] = opaque;
  const ubuf = device.createBuffer({ size: 32, usage: GPUBufferUsage.UNIFORM | GPUBufferUsage.COPY_DST });
  queue.writeBuffer(ubuf, 0, u);
  const group = device.createBindGroup({ layout: pipeline.getBindGroupLayout(0), entries: [
    { binding: 0, resource: device.createSampler({}) }, { binding: 1, resource: source(w, h).createView() },
    { binding: 2, resource: { buffer: ubuf } }] });
  const enc = device.createCommandEncoder();
  const pass = enc.beginRenderPass({ colorAttachments: [{ view: target.createView(), loadOp: 'clear',
    storeOp: 'store', clearValue: [0, 0, 0, 0] }] });
  pass.setPipeline(pipeline); pass.setBindGroup(0, group); pass.draw(3); pass.end();
  queue.submit([enc.finish()]);
  console.log(hex(await read(target, w, h)));
} else if (scene === 'palette') {
  // args: variant, w, h, entries: palette_indices() and palette_colours() of the C++ test
  const [variant, w, h, entries] = args;
  const direct = variant === 0;
  const idx = new Uint8Array(w * h * (direct ? 2 : 4));
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
    const i = y * w + x, v = (x * 37 + y * 11) & 255;
    if (direct) new DataView(idx.buffer).setInt16(i * 2, v, true);
    else idx[i * 4] = variant === 2 ? (v & 15) * 17 : v;
  }
  const src = device.createTexture({ size: [w, h], format: direct ? 'r16sint' : 'rgba8unorm', usage: USAGE });
  queue.writeTexture({ texture: src }, idx, { bytesPerRow: w * (direct ? 2 : 4) }, [w, h]);
  const pal = new Uint8Array(entries * 4);
  for (let i = 0; i < entries; i++) pal.set([(i * 5) & 255, (i * 11) & 255, 255 - i, 128 + (i >> 1)], i * 4);
  const tlut = device.createTexture({ size: [entries, 1], format: 'rgba8unorm', usage: USAGE });
  queue.writeTexture({ texture: tlut }, pal, { bytesPerRow: entries * 4 }, [entries, 1]);
  const target = device.createTexture({ size: [w, h], format: 'rgba8unorm', usage: USAGE });
  const pipeline = device.createRenderPipeline({ layout: 'auto', vertex: { module, entryPoint: 'vs_main' },
    fragment: { module, entryPoint: 'fs_main', targets: [{ format: 'rgba8unorm' }] } });
  const group = device.createBindGroup({ layout: pipeline.getBindGroupLayout(0), entries: [
    { binding: 1, resource: src.createView() }, { binding: 2, resource: tlut.createView() }] });
  const enc = device.createCommandEncoder();
  const pass = enc.beginRenderPass({ colorAttachments: [{ view: target.createView(), loadOp: 'clear',
    storeOp: 'store', clearValue: [0, 0, 0, 0] }] });
  pass.setPipeline(pipeline); pass.setBindGroup(0, group); pass.draw(3); pass.end();
  queue.submit([enc.finish()]);
  console.log(hex(await read(target, w, h)));
} else {
  console.error('unknown scene ' + scene);
  process.exit(1);
}
