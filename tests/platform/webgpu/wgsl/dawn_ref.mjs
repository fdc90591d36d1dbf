// Reference runs of the WGSL test cases on Dawn (npm `webgpu`).
//   node dawn_ref.mjs PACKAGE_DIR validate OUT_DIR CASE.wgsl...
//     Tint (Dawn's Null back end) compiles each module; OUT_DIR/<case>.json
//     holds {"ok": true} or {"ok": false, "error": "LINE:COL: message"}.
//   node dawn_ref.mjs PACKAGE_DIR run OUT_DIR CASE.wgsl...
//     Dawn's OpenGL back end (EGL_PLATFORM=surfaceless) runs each case with
//     the inputs of inputs.h and writes {"ok": true, "data": [...]}: the
//     render target's bytes or the output buffer's words.
// The case header (comment lines "// key: value") is read as in cases_test.cpp.
import fs from 'node:fs';
import path from 'node:path';

const [pkg, mode, outDir, ...cases] = process.argv.slice(2);
const {create, globals} = await import(path.join(pkg, 'index.js'));
Object.assign(globalThis, globals);

function header(src) {
  const h = {immediates: 0, kind: 'render', vertices: 3, instances: 1, first_instance: 0, blend: 'none', depth: 'none',
             words: 64, dispatch: 1, size: 8, samples: 1};
  for (const line of src.split('\n')) {
    const m = /^\/\/ ([a-z_]+): (.*)$/.exec(line.trim());
    if (!m) continue;
    const v = m[2].trim();
    h[m[1]] = /^[0-9]+$/.test(v) ? Number(v) : v;
  }
  return h;
}

// The inputs every case may bind (the same as inputs.h).
function patternWords() {
  const f = (x) => new Uint32Array(new Float32Array([x]).buffer)[0];
  const w = new Uint32Array(64);
  const fixed = [0, 1, 0xFFFFFFFF, 0x80000000, 7, 3, 33, 0xDEADBEEF, f(2.5), f(-2.5), f(0.5), f(1.5), f(5.5),
                 f(-7.25), f(3e9), f(-3e9), f(1e-3), f(0.0), f(-1.5), f(255.5), f(0.25), 0x7FFFFFFF, 5, 0xFFFFFFF9];
  for (let i = 0; i < 64; i++) w[i] = i < fixed.length ? fixed[i] : Math.imul(i, 2654435761) >>> 0;
  return w;
}
function textureBytes() {
  const b = new Uint8Array(4 * 4 * 4);
  for (let y = 0; y < 4; y++)
    for (let x = 0; x < 4; x++) b.set([x * 64, y * 64, (x + y) * 32, 255], (y * 4 + x) * 4);
  return b;
}

function usedBindings(src) {
  const set = new Set();
  for (const m of src.matchAll(/@group\(0\)\s*@binding\(([0-9]+)\)/g)) set.add(Number(m[1]));
  return set;
}

async function device(backend) {
  const gpu = create([`backend=${backend}`]);
  const adapter = await gpu.requestAdapter(backend === 'null' ? {} : {featureLevel: 'compatibility'});
  const features = ['dual-source-blending'].filter((f) => adapter.features.has(f));
  // Compatibility mode starts with no storage buffers outside compute;
  // the GX shaders pull vertices from them, so ask for what the adapter has.
  const requiredLimits = {};
  for (const k of ['maxStorageBuffersInVertexStage', 'maxStorageBuffersInFragmentStage', 'maxImmediateSize'])
    if (adapter.limits[k] !== undefined) requiredLimits[k] = adapter.limits[k];
  return adapter.requestDevice({requiredFeatures: features, requiredLimits});
}

async function validate(dev, src) {
  const m = dev.createShaderModule({code: src});
  const info = await m.getCompilationInfo();
  const errs = info.messages.filter((x) => x.type === 'error');
  if (errs.length) return {ok: false, error: `${errs[0].lineNum}:${errs[0].linePos}: ${errs[0].message.split("\n")[0]}`};
  return {ok: true, module: m};
}

async function run(dev, src, h) {
  const v = await validate(dev, src);
  if (!v.ok) return v;
  const used = usedBindings(src);
  const words = patternWords();
  const mk = (usage, data, size) => {
    const b = dev.createBuffer({size: size ?? data.byteLength, usage, mappedAtCreation: !!data});
    if (data) {
      new Uint8Array(b.getMappedRange()).set(new Uint8Array(data.buffer));
      b.unmap();
    }
    return b;
  };
  const entries = [];
  if (used.has(0)) entries.push({binding: 0, resource: {buffer: mk(GPUBufferUsage.UNIFORM, words)}});
  if (used.has(1)) entries.push({binding: 1, resource: {buffer: mk(GPUBufferUsage.STORAGE, words)}});
  if (used.has(2)) {
    const tex = dev.createTexture({size: [4, 4], format: 'rgba8unorm',
                                   usage: GPUTextureUsage.TEXTURE_BINDING | GPUTextureUsage.COPY_DST});
    dev.queue.writeTexture({texture: tex}, textureBytes(), {bytesPerRow: 16}, [4, 4]);
    entries.push({binding: 2, resource: tex.createView()});
  }
  if (used.has(3)) entries.push({binding: 3, resource: dev.createSampler({magFilter: 'nearest', minFilter: 'nearest'})});
  const outBytes = h.words * 4;
  const out = mk(GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_SRC, null, outBytes);
  if (used.has(4)) entries.push({binding: 4, resource: {buffer: out}});
  const enc = dev.createCommandEncoder();
  dev.pushErrorScope('validation');
  let readback, rowBytes = 0;
  if (h.kind === 'compute') {
    const pipe = dev.createComputePipeline({layout: 'auto', compute: {module: v.module, entryPoint: 'cs_main'}});
    const pass = enc.beginComputePass();
    pass.setPipeline(pipe);
    if (entries.length) pass.setBindGroup(0, dev.createBindGroup({layout: pipe.getBindGroupLayout(0), entries}));
    if (h.immediates) pass.setImmediates(0, words.subarray(0, h.immediates / 4));
    pass.dispatchWorkgroups(h.dispatch);
    pass.end();
    readback = dev.createBuffer({size: outBytes, usage: GPUBufferUsage.COPY_DST | GPUBufferUsage.MAP_READ});
    enc.copyBufferToBuffer(out, 0, readback, 0, outBytes);
  } else {
    const target = dev.createTexture({size: [h.size, h.size], format: 'rgba8unorm',
                                      usage: GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.COPY_SRC});
    // Multisampled cases draw into a 4x target resolved into `target`.
    const msaa = h.samples > 1
        ? dev.createTexture({size: [h.size, h.size], format: 'rgba8unorm', sampleCount: h.samples,
                             usage: GPUTextureUsage.RENDER_ATTACHMENT})
        : null;
    const blend = h.blend === 'dual'
        ? {color: {srcFactor: 'src1', dstFactor: 'zero'}, alpha: {srcFactor: 'src1-alpha', dstFactor: 'zero'}}
        : undefined;
    const desc = {
      layout: 'auto',
      vertex: {module: v.module, entryPoint: 'vs_main'},
      fragment: {module: v.module, entryPoint: 'fs_main', targets: [{format: 'rgba8unorm', blend}]},
      primitive: {topology: 'triangle-list'},
      multisample: {count: h.samples},
    };
    let depthTex;
    if (h.depth === 'less') {
      depthTex = dev.createTexture({size: [h.size, h.size], format: 'depth32float', sampleCount: h.samples,
                                    usage: GPUTextureUsage.RENDER_ATTACHMENT});
      desc.depthStencil = {format: 'depth32float', depthWriteEnabled: true, depthCompare: 'less'};
    }
    const pipe = dev.createRenderPipeline(desc);
    const pass = enc.beginRenderPass({
      colorAttachments: [{view: (msaa ?? target).createView(), resolveTarget: msaa ? target.createView() : undefined,
                          loadOp: 'clear', storeOp: msaa ? 'discard' : 'store', clearValue: [0, 0, 0, 0]}],
      depthStencilAttachment: depthTex ? {view: depthTex.createView(), depthLoadOp: 'clear', depthStoreOp: 'store',
                                          depthClearValue: 0.5} : undefined,
    });
    pass.setPipeline(pipe);
    if (entries.length) pass.setBindGroup(0, dev.createBindGroup({layout: pipe.getBindGroupLayout(0), entries}));
    if (h.immediates) pass.setImmediates(0, words.subarray(0, h.immediates / 4));
    pass.draw(h.vertices, h.instances, 0, h.first_instance);
    pass.end();
    rowBytes = 256;
    readback = dev.createBuffer({size: rowBytes * h.size, usage: GPUBufferUsage.COPY_DST | GPUBufferUsage.MAP_READ});
    enc.copyTextureToBuffer({texture: target}, {buffer: readback, bytesPerRow: rowBytes}, [h.size, h.size]);
  }
  dev.queue.submit([enc.finish()]);
  const err = await dev.popErrorScope();
  if (err) return {ok: false, error: `pipeline: ${err.message}`};
  await readback.mapAsync(GPUMapMode.READ);
  const bytes = new Uint8Array(readback.getMappedRange()).slice();
  readback.unmap();
  if (h.kind === 'compute') return {ok: true, data: Array.from(new Uint32Array(bytes.buffer))};
  const px = [];
  for (let y = 0; y < h.size; y++) px.push(...bytes.subarray(y * rowBytes, y * rowBytes + h.size * 4));
  return {ok: true, data: px};
}

// A case may name Dawn's back end ("// backend: opengles") where the
// desktop GL one cannot draw it.
const devices = {};
fs.mkdirSync(outDir, {recursive: true});
for (const c of cases) {
  const src = fs.readFileSync(c, 'utf8');
  const h = header(src);
  const backend = mode === 'validate' ? 'null' : (h.backend ?? 'opengl');
  devices[backend] ??= await device(backend);
  const dev = devices[backend];
  let r;
  try {
    r = mode === 'validate' ? await validate(dev, src) : await run(dev, src, h);
  } catch (e) {
    r = {ok: false, error: String(e)};
  }
  delete r.module;
  fs.writeFileSync(path.join(outDir, path.basename(c, '.wgsl') + '.json'), JSON.stringify(r));
}
process.exit(0);
