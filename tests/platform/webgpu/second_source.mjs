// Creates one render pipeline per case on Dawn's Null back end and prints
// "ok" or "refused" per line. Cases come as JSON in argv[3]: {wgsl, src, dst, asrc, adst}.
const [, , pkg, casesJson] = process.argv;
const {create, globals} = await import(pkg + '/index.js');
Object.assign(globalThis, globals);
const adapter = await create(['backend=null']).requestAdapter();
const device = await adapter.requestDevice({requiredFeatures: ['dual-source-blending']});
for (const c of JSON.parse(casesJson)) {
  const module = device.createShaderModule({code: c.wgsl});
  device.pushErrorScope('validation');
  let refused = false;
  try {
    await device.createRenderPipelineAsync({
      layout: 'auto',
      vertex: {module, entryPoint: 'vs'},
      fragment: {module, entryPoint: 'fs', targets: [{format: 'rgba8unorm', blend: {
        color: {srcFactor: c.src, dstFactor: c.dst, operation: 'add'},
        alpha: {srcFactor: c.asrc, dstFactor: c.adst, operation: 'add'}}}]},
    });
  } catch (e) {
    refused = true;
  }
  if (await device.popErrorScope()) refused = true;
  console.log(refused ? 'refused' : 'ok');
}
