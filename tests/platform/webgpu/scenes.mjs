// The acceptance scenes on Dawn's OpenGL back end: the twin of the C++
// scenes in gl_scenes_test.cpp. Prints the read-back bytes of one scene as hex.
// node scenes.mjs <package dir> <scene>
const [pkg, scene] = process.argv.slice(2);
const { create, globals } = await import(pkg + '/index.js');
Object.assign(globalThis, globals);
const gpu = create(['backend=opengl']);
const adapter = await gpu.requestAdapter({ featureLevel: 'compatibility' });
const wantDual = adapter.features.has('dual-source-blending');
const device = await adapter.requestDevice({ requiredFeatures: wantDual ? ['dual-source-blending'] : [] });
device.onuncapturederror = (e) => { console.error('dawn error: ' + e.error.message); process.exit(2); };
const queue = device.queue;
const W = 32, H = 32, PITCH = 256;
const FS = `@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
  let p = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4f(p * 2.0 - 1.0, 0.0, 1.0);
}`;

function target(samples = 1, format = 'rgba8unorm') {
  return device.createTexture({ size: [W, H], format, sampleCount: samples,
    usage: GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.COPY_SRC | GPUTextureUsage.COPY_DST | GPUTextureUsage.TEXTURE_BINDING });
}
async function readBuffer(buf, size) {
  await buf.mapAsync(GPUMapMode.READ, 0, size);
  const out = new Uint8Array(buf.getMappedRange(0, size).slice(0));
  buf.unmap();
  return out;
}
async function readTexture(tex, w = W, h = H, mip = 0) {
  const buf = device.createBuffer({ size: PITCH * h, usage: GPUBufferUsage.COPY_DST | GPUBufferUsage.MAP_READ });
  const enc = device.createCommandEncoder();
  enc.copyTextureToBuffer({ texture: tex, mipLevel: mip }, { buffer: buf, bytesPerRow: PITCH, rowsPerImage: h }, [w, h, 1]);
  queue.submit([enc.finish()]);
  return readBuffer(buf, PITCH * h);
}
function pipeline(code, opts = {}) {
  const module = device.createShaderModule({ code });
  return device.createRenderPipeline({
    layout: opts.layout ?? 'auto',
    vertex: { module, entryPoint: 'vs' },
    fragment: { module, entryPoint: 'fs', targets: [{ format: 'rgba8unorm', blend: opts.blend }] },
    primitive: { topology: 'triangle-list' },
    depthStencil: opts.depth,
    multisample: { count: opts.samples ?? 1 },
  });
}
function pass(enc, view, clear, extra = {}) {
  return enc.beginRenderPass({ colorAttachments: [{ view, loadOp: 'clear', storeOp: extra.store ?? 'store', clearValue: clear,
    resolveTarget: extra.resolve }], depthStencilAttachment: extra.depth });
}

const scenes = {
  async clear() {
    const t = target();
    const enc = device.createCommandEncoder();
    pass(enc, t.createView(), [0.25, 0.5, 0.75, 1]).end();
    queue.submit([enc.finish()]);
    return readTexture(t);
  },
  async upload() {
    const t = device.createTexture({ size: [64, 4], format: 'rgba8unorm', usage: GPUTextureUsage.COPY_DST | GPUTextureUsage.COPY_SRC });
    const data = new Uint8Array(256 * 4);
    for (let i = 0; i < data.length; i++) data[i] = (i * 7 + 3) & 255;
    queue.writeTexture({ texture: t }, data, { bytesPerRow: 256, rowsPerImage: 4 }, [64, 4, 1]);
    return readTexture(t, 64, 4);
  },
  async dynamicUniform() {
    const t = target();
    const bgl = device.createBindGroupLayout({ entries: [{ binding: 0, visibility: GPUShaderStage.FRAGMENT, buffer: { type: 'uniform', hasDynamicOffset: true } }] });
    const layout = device.createPipelineLayout({ bindGroupLayouts: [bgl] });
    const p = pipeline(FS + `@group(0) @binding(0) var<uniform> color: vec4f;
      @fragment fn fs() -> @location(0) vec4f { return color; }`, { layout });
    const ubo = device.createBuffer({ size: 512, usage: GPUBufferUsage.UNIFORM | GPUBufferUsage.COPY_DST });
    queue.writeBuffer(ubo, 0, new Float32Array([1, 0, 0, 1]));
    queue.writeBuffer(ubo, 256, new Float32Array([0, 0.5, 1, 1]));
    const bg = device.createBindGroup({ layout: bgl, entries: [{ binding: 0, resource: { buffer: ubo, offset: 0, size: 16 } }] });
    const enc = device.createCommandEncoder();
    const rp = pass(enc, t.createView(), [0, 0, 0, 1]);
    rp.setPipeline(p);
    rp.setScissorRect(0, 0, 16, 32);
    rp.setBindGroup(0, bg, [0]);
    rp.draw(3);
    rp.setScissorRect(16, 0, 16, 32);
    rp.setBindGroup(0, bg, [256]);
    rp.draw(3);
    rp.end();
    queue.submit([enc.finish()]);
    return readTexture(t);
  },
  async compute() {
    const module = device.createShaderModule({ code: `@group(0) @binding(0) var<storage, read_write> outv: array<u32>;
      @compute @workgroup_size(64) fn cs(@builtin(global_invocation_id) id: vec3u) { outv[id.x] = id.x * id.x + 7u; }` });
    const p = device.createComputePipeline({ layout: 'auto', compute: { module, entryPoint: 'cs' } });
    const sb = device.createBuffer({ size: 1024, usage: GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_SRC });
    const rb = device.createBuffer({ size: 1024, usage: GPUBufferUsage.COPY_DST | GPUBufferUsage.MAP_READ });
    const bg = device.createBindGroup({ layout: p.getBindGroupLayout(0), entries: [{ binding: 0, resource: { buffer: sb } }] });
    const enc = device.createCommandEncoder();
    const cp = enc.beginComputePass();
    cp.setPipeline(p);
    cp.setBindGroup(0, bg);
    cp.dispatchWorkgroups(4);
    cp.end();
    enc.copyBufferToBuffer(sb, 0, rb, 0, 1024);
    queue.submit([enc.finish()]);
    return readBuffer(rb, 1024);
  },
  async msaa() {
    const ms = target(4), res = target();
    const p = pipeline(`@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
        var p = array(vec2f(-1.0, -1.0), vec2f(1.0, -1.0), vec2f(-1.0, 1.0));
        return vec4f(p[i], 0.0, 1.0);
      }
      @fragment fn fs() -> @location(0) vec4f { return vec4f(1.0, 0.8, 0.4, 1.0); }`, { samples: 4 });
    const enc = device.createCommandEncoder();
    const rp = pass(enc, ms.createView(), [0, 0, 0, 1], { resolve: res.createView(), store: 'discard' });
    rp.setPipeline(p);
    rp.draw(3);
    rp.end();
    queue.submit([enc.finish()]);
    return readTexture(res);
  },
  async dualSource() {
    // Dawn's GL back end asks for the GLES extension, which desktop Mesa
    // refuses; the C++ test checks the blend against computed values.
    if (!wantDual) throw new Error('no dual-source blending on this adapter');
    const t = target();
    const p = pipeline(`enable dual_source_blending;` + FS + `
      struct Out { @location(0) @blend_src(0) a: vec4f, @location(0) @blend_src(1) b: vec4f }
      @fragment fn fs() -> Out { return Out(vec4f(0.2, 0.4, 0.6, 1.0), vec4f(0.5, 0.25, 1.0, 0.0)); }`,
      { blend: { color: { srcFactor: 'one', dstFactor: 'src1', operation: 'add' }, alpha: { srcFactor: 'one', dstFactor: 'zero', operation: 'add' } } });
    const enc = device.createCommandEncoder();
    const rp = pass(enc, t.createView(), [0.4, 0.4, 0.4, 1]);
    rp.setPipeline(p);
    rp.draw(3);
    rp.end();
    queue.submit([enc.finish()]);
    return readTexture(t);
  },
  async reversedDepth() {
    const t = target();
    const d = device.createTexture({ size: [W, H], format: 'depth32float', usage: GPUTextureUsage.RENDER_ATTACHMENT });
    const p = pipeline(`struct V { @builtin(position) pos: vec4f, @location(0) @interpolate(flat, either) c: vec4f }
      @vertex fn vs(@builtin(vertex_index) i: u32) -> V {
        var p = array(vec3f(-1.0, -1.0, 0.25), vec3f(3.0, -1.0, 0.25), vec3f(-1.0, 3.0, 0.25),
                      vec3f(-0.5, -0.5, 0.75), vec3f(0.5, -0.5, 0.75), vec3f(0.0, 0.5, 0.75),
                      vec3f(-1.0, -1.0, 0.5), vec3f(3.0, -1.0, 0.5), vec3f(-1.0, 3.0, 0.5));
        var c = array(vec4f(1.0, 0.0, 0.0, 1.0), vec4f(0.0, 1.0, 0.0, 1.0), vec4f(0.0, 0.0, 1.0, 1.0));
        return V(vec4f(p[i], 1.0), c[i / 3u]);
      }
      @fragment fn fs(v: V) -> @location(0) vec4f { return v.c; }`,
      { depth: { format: 'depth32float', depthWriteEnabled: true, depthCompare: 'greater' } });
    const enc = device.createCommandEncoder();
    const rp = pass(enc, t.createView(), [0, 0, 0, 1], { depth: { view: d.createView(), depthLoadOp: 'clear', depthStoreOp: 'store', depthClearValue: 0 } });
    rp.setPipeline(p);
    rp.draw(3, 1, 0);
    rp.draw(3, 1, 3);
    rp.draw(3, 1, 6);
    rp.end();
    queue.submit([enc.finish()]);
    return readTexture(t);
  },
  async mipCopy() {
    const usage = GPUTextureUsage.COPY_DST | GPUTextureUsage.COPY_SRC;
    const a = device.createTexture({ size: [16, 16], mipLevelCount: 3, format: 'rgba8unorm', usage });
    const b = device.createTexture({ size: [16, 16], mipLevelCount: 3, format: 'rgba8unorm', usage });
    const data = new Uint8Array(8 * 8 * 4);
    for (let i = 0; i < data.length; i++) data[i] = (i * 13 + 1) & 255;
    queue.writeTexture({ texture: a, mipLevel: 1 }, data, { bytesPerRow: 32, rowsPerImage: 8 }, [8, 8, 1]);
    const enc = device.createCommandEncoder();
    enc.copyTextureToTexture({ texture: a, mipLevel: 1, origin: [2, 2, 0] }, { texture: b, mipLevel: 1, origin: [0, 0, 0] }, [6, 6, 1]);
    queue.submit([enc.finish()]);
    return readTexture(b, 8, 8, 1);
  },
  // Vertex attributes from two buffers (positions float32x2, colours
  // unorm8x4 stepped per instance) and a 16-bit index buffer.
  async indexed() {
    const t = target();
    const module = device.createShaderModule({ code: `struct V { @builtin(position) pos: vec4f, @location(0) c: vec4f }
      @vertex fn vs(@location(0) p: vec2f, @location(1) c: vec4f, @builtin(instance_index) i: u32) -> V {
        return V(vec4f(p.x + f32(i) * 1.0, p.y, 0.0, 1.0), c);
      }
      @fragment fn fs(v: V) -> @location(0) vec4f { return v.c; }` });
    const p = device.createRenderPipeline({ layout: 'auto',
      vertex: { module, entryPoint: 'vs', buffers: [
        { arrayStride: 8, attributes: [{ format: 'float32x2', offset: 0, shaderLocation: 0 }] },
        { arrayStride: 4, stepMode: 'instance', attributes: [{ format: 'unorm8x4', offset: 0, shaderLocation: 1 }] }] },
      fragment: { module, entryPoint: 'fs', targets: [{ format: 'rgba8unorm' }] } });
    const vb = device.createBuffer({ size: 32, usage: GPUBufferUsage.VERTEX | GPUBufferUsage.COPY_DST });
    queue.writeBuffer(vb, 0, new Float32Array([-0.9, -0.8, -0.2, -0.8, -0.2, 0.6, -0.9, 0.6]));
    const cb = device.createBuffer({ size: 8, usage: GPUBufferUsage.VERTEX | GPUBufferUsage.COPY_DST });
    queue.writeBuffer(cb, 0, new Uint8Array([255, 128, 0, 255, 0, 64, 255, 255]));
    const ib = device.createBuffer({ size: 16, usage: GPUBufferUsage.INDEX | GPUBufferUsage.COPY_DST });
    queue.writeBuffer(ib, 0, new Uint16Array([0, 1, 2, 0, 2, 3, 0, 0]));
    const enc = device.createCommandEncoder();
    const rp = pass(enc, t.createView(), [0, 0, 0, 1]);
    rp.setPipeline(p);
    rp.setVertexBuffer(0, vb);
    rp.setVertexBuffer(1, cb);
    rp.setIndexBuffer(ib, 'uint16');
    rp.drawIndexed(6, 2);
    rp.end();
    queue.submit([enc.finish()]);
    return readTexture(t);
  },
  // A 4x4 texture magnified through a linear sampler, and a depth texture
  // read through a comparison sampler.
  async sampled() {
    const t = target();
    const tex = device.createTexture({ size: [4, 4], format: 'rgba8unorm', usage: GPUTextureUsage.TEXTURE_BINDING | GPUTextureUsage.COPY_DST });
    const px = new Uint8Array(64);
    for (let i = 0; i < 16; i++) { px[i * 4] = (i * 17) & 255; px[i * 4 + 1] = (255 - i * 13) & 255; px[i * 4 + 2] = 0; px[i * 4 + 3] = 255; }
    queue.writeTexture({ texture: tex }, px, { bytesPerRow: 16, rowsPerImage: 4 }, [4, 4, 1]);
    const dep = device.createTexture({ size: [W, H], format: 'depth32float', usage: GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.TEXTURE_BINDING });
    const dmod = device.createShaderModule({ code: `@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
        var p = array(vec2f(-1.0, -1.0), vec2f(0.0, -1.0), vec2f(-1.0, 3.0), vec2f(0.0, -1.0), vec2f(0.0, 3.0), vec2f(-1.0, 3.0));
        return vec4f(p[i], 0.8, 1.0);
      }` });
    const dp = device.createRenderPipeline({ layout: 'auto', vertex: { module: dmod, entryPoint: 'vs' },
      depthStencil: { format: 'depth32float', depthWriteEnabled: true, depthCompare: 'always' } });
    const module = device.createShaderModule({ code: FS + `
      @group(0) @binding(0) var tex: texture_2d<f32>;
      @group(0) @binding(1) var smp: sampler;
      @group(0) @binding(2) var dep: texture_depth_2d;
      @group(0) @binding(3) var cmp: sampler_comparison;
      @fragment fn fs(@builtin(position) p: vec4f) -> @location(0) vec4f {
        let uv = p.xy / 32.0;
        let c = textureSample(tex, smp, uv);
        let d = textureSampleCompare(dep, cmp, uv, 0.5);
        return vec4f(c.rg, d, 1.0);
      }` });
    const p = device.createRenderPipeline({ layout: 'auto', vertex: { module, entryPoint: 'vs' },
      fragment: { module, entryPoint: 'fs', targets: [{ format: 'rgba8unorm' }] } });
    const smp = device.createSampler({ magFilter: 'linear', minFilter: 'linear' });
    const cmp = device.createSampler({ compare: 'less' });
    const bg = device.createBindGroup({ layout: p.getBindGroupLayout(0), entries: [
      { binding: 0, resource: tex.createView() }, { binding: 1, resource: smp },
      { binding: 2, resource: dep.createView() }, { binding: 3, resource: cmp }] });
    const enc = device.createCommandEncoder();
    const d = enc.beginRenderPass({ colorAttachments: [], depthStencilAttachment: { view: dep.createView(), depthLoadOp: 'clear', depthStoreOp: 'store', depthClearValue: 0.3 } });
    d.setPipeline(dp);
    d.draw(6);
    d.end();
    const rp = pass(enc, t.createView(), [0, 0, 0, 1]);
    rp.setPipeline(p);
    rp.setBindGroup(0, bg);
    rp.draw(3);
    rp.end();
    queue.submit([enc.finish()]);
    return readTexture(t);
  },
  // A 2D-array texture with mips: layers cleared through single-layer
  // views, a mip of one layer written, each read back from its layer.
  async arrayLayers() {
    const tex = device.createTexture({ size: [W, H, 2], mipLevelCount: 2, format: 'rgba8unorm',
      usage: GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.COPY_SRC | GPUTextureUsage.COPY_DST | GPUTextureUsage.TEXTURE_BINDING });
    const enc = device.createCommandEncoder();
    for (const [layer, c] of [[0, [1, 0.5, 0, 1]], [1, [0, 0.25, 1, 1]]]) {
      const v = tex.createView({ dimension: '2d-array', baseArrayLayer: layer, arrayLayerCount: 1, baseMipLevel: 0, mipLevelCount: 1 });
      pass(enc, v, c).end();
    }
    queue.submit([enc.finish()]);
    const px = new Uint8Array(16 * 16 * 4);
    for (let i = 0; i < px.length; i++) px[i] = (i * 5 + 11) & 255;
    queue.writeTexture({ texture: tex, mipLevel: 1, origin: [0, 0, 1] }, px, { bytesPerRow: 64, rowsPerImage: 16 }, [16, 16, 1]);
    const read = async (layer, mip, w, h) => {
      const buf = device.createBuffer({ size: PITCH * h, usage: GPUBufferUsage.COPY_DST | GPUBufferUsage.MAP_READ });
      const e = device.createCommandEncoder();
      e.copyTextureToBuffer({ texture: tex, mipLevel: mip, origin: [0, 0, layer] }, { buffer: buf, bytesPerRow: PITCH, rowsPerImage: h }, [w, h, 1]);
      queue.submit([e.finish()]);
      return readBuffer(buf, PITCH * h);
    };
    const parts = [await read(1, 0, W, H), await read(0, 0, W, H), await read(1, 1, 16, 16)];
    return Uint8Array.from(parts.flatMap((a) => Array.from(a)));
  },
  // Back faces culled: of two triangles, the one wound clockwise on screen
  // (left) is culled, the counter-clockwise one (right) drawn; then the same
  // with frontFace cw.
  async culling() {
    const t = target();
    const code = `@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
        var p = array(vec2f(-0.9, -0.5), vec2f(-0.1, -0.5), vec2f(-0.5, 0.5),
                      vec2f(0.1, -0.5), vec2f(0.5, 0.5), vec2f(0.9, -0.5));
        return vec4f(p[i], 0.0, 1.0);
      }
      @fragment fn fs() -> @location(0) vec4f { return vec4f(0.0, 1.0, 0.0, 1.0); }`;
    const module = device.createShaderModule({ code });
    const make = (frontFace) => device.createRenderPipeline({ layout: 'auto',
      vertex: { module, entryPoint: 'vs' }, fragment: { module, entryPoint: 'fs', targets: [{ format: 'rgba8unorm' }] },
      primitive: { topology: 'triangle-list', cullMode: 'back', frontFace } });
    const enc = device.createCommandEncoder();
    const rp = pass(enc, t.createView(), [0, 0, 0, 1]);
    rp.setPipeline(make('ccw'));
    rp.setViewport(0, 0, 32, 16, 0, 1);
    rp.draw(6);
    rp.setPipeline(make('cw'));
    rp.setViewport(0, 16, 32, 16, 0, 1);
    rp.draw(6);
    rp.end();
    queue.submit([enc.finish()]);
    return readTexture(t);
  },
};
scenes.offThread = scenes.dynamicUniform;

const bytes = await scenes[scene]();
process.stdout.write(Buffer.from(bytes).toString('hex') + '\n');
process.exit(0);
