// Draws the seam bands on Dawn's OpenGL back end: the shader over a picture
// given as raw RGBA bytes, into a target holding the same picture; prints
// the requested rows of the result as hex, one word per row.
// node seam_dawn.mjs <package dir> <wgsl file> <picture file> <w> <h> <band> <row,row,...>
import { readFileSync } from 'node:fs';
const [pkg, wgslPath, picturePath, w, h, band, rowList] = process.argv.slice(2);
const W = Number(w), H = Number(h);
const { create, globals } = await import(pkg + '/index.js');
Object.assign(globalThis, globals);
const adapter = await create(['backend=opengl']).requestAdapter({ featureLevel: 'compatibility' });
const device = await adapter.requestDevice();
device.onuncapturederror = (e) => { console.error('dawn error: ' + e.error.message); process.exit(2); };
const queue = device.queue;
const module = device.createShaderModule({ code: readFileSync(wgslPath, 'utf8') });
const info = await module.getCompilationInfo();
for (const m of info.messages) if (m.type === 'error') { console.error('wgsl: ' + m.message); process.exit(3); }

const picture = new Uint8Array(readFileSync(picturePath));
const usage = GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.COPY_SRC | GPUTextureUsage.COPY_DST |
  GPUTextureUsage.TEXTURE_BINDING;
const texture = () => {
  const t = device.createTexture({ size: [W, H], format: 'rgba8unorm', usage });
  queue.writeTexture({ texture: t }, picture, { bytesPerRow: W * 4 }, [W, H]);
  return t;
};
const source = texture(), target = texture();
const layout = device.createBindGroupLayout({ entries: [
  { binding: 0, visibility: GPUShaderStage.VERTEX | GPUShaderStage.FRAGMENT,
    texture: { sampleType: 'unfilterable-float' } },
  { binding: 1, visibility: GPUShaderStage.VERTEX | GPUShaderStage.FRAGMENT,
    buffer: { type: 'uniform', minBindingSize: 16 } }] });
const pipeline = device.createRenderPipeline({ layout: device.createPipelineLayout({ bindGroupLayouts: [layout] }),
  vertex: { module, entryPoint: 'vs_main' }, primitive: { topology: 'triangle-list', cullMode: 'none' },
  fragment: { module, entryPoint: 'fs_main', targets: [{ format: 'rgba8unorm' }] } });
const uniforms = device.createBuffer({ size: 16, usage: GPUBufferUsage.UNIFORM | GPUBufferUsage.COPY_DST });
queue.writeBuffer(uniforms, 0, new Float32Array([Number(band), 0, 0, 0]));
const group = device.createBindGroup({ layout, entries: [
  { binding: 0, resource: source.createView() }, { binding: 1, resource: { buffer: uniforms, size: 16 } }] });
const pitch = Math.ceil(W * 4 / 256) * 256;
const readback = device.createBuffer({ size: pitch * H, usage: GPUBufferUsage.COPY_DST | GPUBufferUsage.MAP_READ });
const enc = device.createCommandEncoder();
const pass = enc.beginRenderPass({ colorAttachments: [{ view: target.createView(), loadOp: 'load', storeOp: 'store' }] });
pass.setPipeline(pipeline); pass.setBindGroup(0, group);
pass.setViewport(0, 0, W, H, 0, 1); pass.setScissorRect(0, 0, W, H); pass.draw(12); pass.end();
enc.copyTextureToBuffer({ texture: target }, { buffer: readback, bytesPerRow: pitch, rowsPerImage: H }, [W, H, 1]);
queue.submit([enc.finish()]);
await readback.mapAsync(GPUMapMode.READ);
const all = new Uint8Array(readback.getMappedRange());
for (const y of rowList.split(',').map(Number))
  console.log(Buffer.from(all.subarray(y * pitch, y * pitch + W * 4)).toString('hex'));
