/*
 * Defines the plain records that stream commands are decoded into, gathered in GXState. A command
 * stores its values in a record and sets bits in `dirty` for the groups of derived data that no
 * longer match. Raw register words are kept beside the decoded fields, with a valid bit per
 * register. Vertex and matrix arrays hold only pointers into guest memory, so a reader asks
 * array_readable_size for the usable length before following one.
 */
#pragma once
// The one GX state record: everything the console's graphics registers and
// transform memory would hold, decoded into plain fields, plus what the
// extension subcommands hand over. It belongs to the thread that decodes
// the FIFO; producers touch it only after a drain.

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include "zezedo/gx.hpp"
#include "zezedo/lib/gfx/decode/texture_ref.hpp"
#include "zezedo/lib/gfx/texture/texture_bind.hpp"

namespace zezedo::webgpu {

// In render-target pixels or, for the logical viewport, the console's 640x480.
struct Viewport {
  float left = 0, top = 0, width = 0, height = 0, znear = 0, zfar = 0;
  bool operator==(const Viewport&) const = default;
};

}  // namespace zezedo::webgpu

namespace zezedo::gfx {

// Position and size are signed because the stream's raw 32-bit words land here unchecked. Widen to
// 64 bits before adding x and width, since the sum can pass the int32 range.
struct ClipRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ClipRect&) const = default;
};


}  // namespace zezedo::gfx

namespace zezedo::gx {

// Separate bits ORed into GXState::dirty, so one command can mark several groups at once; a new
// byte order for an array marks both the pipeline and the arrays.
enum DirtyFlags : uint8_t {
  DirtyPipeline = 1,
  DirtyTextures = 2,
  DirtyUniforms = 4,
  DirtyArrays = 8,
};

// Console attribute numbers.
enum GXAttr : uint32_t {
  GX_VA_PNMTXIDX = 0,
  GX_VA_TEX0MTXIDX = 1,
  GX_VA_TEX7MTXIDX = 8,
  GX_VA_POS = 9,
  GX_VA_NRM = 10,
  GX_VA_CLR0 = 11,
  GX_VA_CLR1 = 12,
  GX_VA_TEX0 = 13,
  GX_VA_TEX7 = 20,
  // The four arrays that indexed XF loads read, in the order of opcodes GX_LOAD_INDX_A to
  // GX_LOAD_INDX_D. They must stay consecutive because the slot is computed from the opcode.
  GX_POS_MTX_ARRAY = 21,
  GX_NRM_MTX_ARRAY = 22,
  GX_TEX_MTX_ARRAY = 23,
  GX_LIGHT_ARRAY = 24,
  GX_VA_NBT = 25,
  GX_VA_MAX_ATTR = 26,
};

constexpr uint32_t GX_NRM_NBT3 = 2;
// One past the last real format: a draw takes its format from three opcode bits, so it lies in 0-7
// and can't equal this.
constexpr uint32_t kNoVtxFmt = 8;

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  bool operator==(const Vec4&) const = default;
};

using Mtx34 = std::array<std::array<float, 4>, 3>;

struct PnMtx {
  Mtx34 pos{};
  Mtx34 nrm{};  // 3x3, the fourth column unused
};

struct FogState {
  uint32_t type = 0;  // function in bits 0-2, orthographic in bit 3
  float a = 0;
  float b = 0.5f;
  float c = 0;
  Vec4 color{};
  std::array<uint16_t, 10> rangeK{};
  int16_t rangeCenter = 0;
  bool rangeEnabled = false;
  uint32_t raw0 = 0, raw1 = 0, raw2 = 0;
};

struct ColorChannelConfig {
  uint32_t materialSource = 0;
  uint32_t ambientSource = 0;
  uint32_t diffFn = 0;
  uint32_t attnFn = 2;
  bool lightingEnabled = false;
};

struct ChannelState {
  Vec4 matColor{};
  Vec4 ambColor{};
  uint64_t lightMask = 0;
};

// Each group of three floats takes four, the shape uniform packing copies.
struct Light {
  std::array<float, 4> pos{};
  std::array<float, 4> dir{};
  Vec4 color{};
  std::array<float, 4> cosAtt{};
  std::array<float, 4> distAtt{};
};

struct TevOp {
  uint32_t op = 0;
  uint32_t bias = 0;
  uint32_t scale = 0;
  uint32_t outReg = 0;
  uint8_t clamp = 1;
  // Named padding with an initialiser, so these bytes are zero by default and two equal operations
  // also match byte for byte.
  uint8_t pad[3] = {};
};

// Byte-exact: it is also part of the pipeline key.
struct TevStage {
  std::array<uint32_t, 4> colorIn{15, 15, 15, 15};
  std::array<uint32_t, 4> alphaIn{7, 7, 7, 7};
  TevOp colorOp{};
  TevOp alphaOp{};
  uint32_t kcSel = 0xFF;
  uint32_t kaSel = 0xFF;
  uint32_t texCoordId = 0xFF;
  uint32_t texMapId = 0xFF;
  uint32_t channelId = 0xFF;
  uint32_t rasSwap = 0;
  uint32_t texSwap = 0;
  uint32_t indTexStage = 0;
  uint32_t indFormat = 0;
  uint32_t indBiasSel = 0;
  uint32_t indAlphaSel = 0;
  uint32_t indMtxId = 0;
  uint32_t wrapS = 0;
  uint32_t wrapT = 0;
  uint8_t utcLod = 0;
  uint8_t addPrev = 0;
  uint8_t pad[2] = {};
};
// Two input arrays of 16 bytes, two TevOps of 20, fourteen words and four single bytes: 32 + 40 +
// 56 + 4 = 132. A new field that brings hidden padding or changes the size stops the build here.
static_assert(sizeof(TevStage) == 132);

struct TcgConfig {
  uint32_t type = 1;
  uint32_t src = 21;
  uint32_t mtx = 60;
  uint32_t postMtx = 125;
  bool normalize = false;
  uint8_t embossSrc = 0;
};

struct TexCoordScale {
  uint16_t scaleS = 0;
  uint16_t scaleT = 0;
  bool biasS = false, biasT = false, cylWrapS = false, cylWrapT = false, lineOffset = false, pointOffset = false;
};

struct VtxAttrFmt {
  uint32_t cnt = 0;
  uint32_t type = 0;
  uint8_t frac = 0;
};

struct IndStage {
  uint32_t texCoord = 0;
  uint32_t texMap = 0;
  uint32_t scaleS = 0;
  uint32_t scaleT = 0;
};

struct IndTexMtx {
  std::array<std::array<float, 2>, 3> m{};  // three columns of two rows
  int8_t scaleExp = 0;
  uint8_t rawScale = 0;
};

// One array in guest memory. `data`, `size` and `littleEndian` arrive together from the stream,
// while `stride` is not part of that command and survives it. An indexed load finds its element at
// index times stride.
struct ArrayState {
  const void* data = nullptr;
  uint32_t size = 0;
  uint8_t stride = 0;
  bool littleEndian = true;
  // Goes back to 0 when the pointer, size or byte order changes and on GX_CMD_INVL_VC, each time
  // together with DirtyArrays. Code that changes the array in another way has to do both as well.
  uint64_t uploaded = 0;
};

// Register 0xFE starts with all 24 value bits set and the others at 0. These are only starting
// values: bpValid begins clear, so none of them is marked as loaded.
constexpr std::array<uint32_t, 256> default_bp_regs() {
  std::array<uint32_t, 256> regs{};
  regs[0xFE] = 0xFFFFFF;
  return regs;
}

struct GXState {
  // Identifies a copy by destination, size and format together; the same address with another
  // format is a different key.
  struct CopyTextureKey {
    uint64_t destination = 0;
    uint32_t width = 0, height = 0, format = 0;
    bool operator==(const CopyTextureKey&) const = default;
  };
  struct CopyTextureRef {
    gfx::TextureRef texture;
    uint32_t copyVersion = 0;
    CopyTextureKey key;
    uint32_t copyWidth = 0, copyHeight = 0, copyPixelFormat = 0;
    uint64_t lastCopyFrame = 0;
  };

  std::array<PnMtx, 10> pnMtx{};
  uint32_t currentPnMtx = 0;
  // Written in full by GX_ZEZEDO_PROJECTION_FULL, which also clears the valid bits of the XF
  // projection registers so that a later XF projection replaces it.
  std::array<float, 16> proj{};
  uint32_t projType = 0;
  FogState fog{};
  uint32_t cullMode = 2;
  uint8_t lineWidth = 0;
  uint8_t pointSize = 0;
  uint32_t lineTexOffset = 0;
  uint32_t pointTexOffset = 0;
  bool lineHalfAspect = false;
  uint32_t blendMode = 0;
  uint32_t blendFacSrc = 4;
  uint32_t blendFacDst = 5;
  uint32_t blendOp = 0;
  uint32_t depthFunc = 3;
  Vec4 clearColor{0, 0, 0, 1};
  uint32_t clearDepth = 0xFFFFFF;
  uint32_t pixelFmt = 0;
  uint32_t zFmt = 0;
  bool zCompLoc = false;
  uint32_t dstAlpha = 0;
  std::array<uint32_t, 5> alphaCompare{7, 0, 0, 7, 0};
  std::array<Vec4, 4> colorRegs{};
  std::array<Vec4, 4> kcolors{};
  std::array<ColorChannelConfig, 4> colorChannelConfig{};
  std::array<ChannelState, 4> colorChannelState{};
  std::array<Light, 8> lights{};
  std::array<TevStage, 16> tevStages{};
  std::array<GXTexObj_, 8> textures{};
  // Palette slots 0-19; load_tlut refuses higher numbers before indexing.
  std::array<GXTlutObj_, 20> tluts{};
  std::array<Mtx34, 10> texMtxs{};
  std::array<Mtx34, 20> ptTexMtxs{};
  std::array<TcgConfig, 8> tcgs{};
  std::array<TexCoordScale, 8> texCoordScales{};
  std::array<uint32_t, GX_VA_MAX_ATTR> vtxDesc{};
  // Indexed first by vertex format 0-7, then by attribute number.
  std::array<std::array<VtxAttrFmt, GX_VA_MAX_ATTR>, 8> vtxFmts{};
  // Each row names the source channel for red, green, blue and alpha. Row 0 leaves a colour as it
  // is, and row 1, {0, 0, 0, 3}, spreads red over all three colours and keeps alpha.
  std::array<std::array<uint32_t, 4>, 4> tevSwapTable{{{0, 1, 2, 3}, {0, 0, 0, 3}, {1, 1, 1, 3}, {2, 2, 2, 3}}};
  std::array<IndStage, 4> indStages{};
  std::array<IndTexMtx, 3> indTexMtxs{};
  std::array<ArrayState, GX_VA_MAX_ATTR> arrays{};
  std::array<float, 5> projAdjust{1, 1, 1, 0, 0};
  bool hudAnchoring = false;
  int32_t hudWindowSide = 0;
  bool hudWindowOpening = false;
  bool hudAimView = false;
  bool noLetterbox = false;
  uint32_t dispCopyCount = 0;
  bool scissorChanged = false;
  bool scissorOverridden = false;
  // Mode 1 of GX_ZEZEDO_SCREEN_SPACE_2D sets this flag and mode 2 the next one. Any other mode
  // clears both, so that command never leaves the two set together.
  bool screenSpace2d = false;
  bool screenSpace2dKept = false;
  bool fillWindow = false;
  std::array<float, 2> fillWindowValues{};
  std::array<float, 8> widenedAspects{};
  uint32_t widenedAspectCount = 0;
  uint8_t letterboxFill = 0;
  float colorCorrection = 0;
  float xfbScaleX = 1;
  bool zFreeze = false;
  Vec4 zFreezePlane{};
  uint32_t zFreezeGeneration = 0;
  std::array<Vec4, 2> nbtCache{};
  uint32_t nbtGeneration = 0;
  bool depthCompare = true;
  bool depthUpdate = true;
  bool colorUpdate = true;
  bool alphaUpdate = true;
  uint8_t numChans = 0;
  uint8_t numIndStages = 0;
  uint8_t numTevStages = 0;
  uint8_t numTexGens = 0;
  std::array<float, 5> polygonOffset{};
  // Value 2 turns scaling off, and logical rectangles are then used as render rectangles
  // unchanged.
  uint32_t viewportPolicy = 0;
  // The logical viewport is what the game asked for, the render viewport what was last handed to
  // the renderer. A direct render command changes only the latter, so the two need not correspond.
  webgpu::Viewport logicalViewport{0, 0, 640, 480, 0, 1};
  webgpu::Viewport renderViewport{0, 0, 640, 480, 0, 1};
  gfx::ClipRect logicalScissor{0, 0, 640, 480};
  gfx::ClipRect renderScissor{0, 0, 640, 480};
  gfx::ClipRect texCopySrc{};
  std::array<gfx::ClipRect, 8> recentCopySrcs{};
  uint32_t recentCopySrcNext = 0;
  uint32_t texCopyFmt = 0;
  uint32_t texCopyWidth = 0;
  uint32_t texCopyHeight = 0;
  // Set along with the copy's size and format by GX_ZEZEDO_TEX_COPY_DST. The pointer below comes
  // from a separate command, GX_ZEZEDO_TEX_COPY_TARGET, and does not touch this flag.
  bool texCopyDstSet = false;
  void* texCopyDst = nullptr;
  gfx::ClipRect dispCopySrc{0, 0, 640, 480};
  bool dispCopyShown = false;
  uint32_t dispCopyPicture = 0;
  int32_t dispCopyFirstLine = 0;
  int32_t dispCopyLines = 0;
  // Where the last display copy went in guest memory: one XFB picture per address.
  uint32_t dispCopyDst = 0;
  std::unordered_map<uint64_t, CopyTextureRef> copyTextures;
  std::array<gfx::TextureBind, 8> textureBinds{};
  bool drawsBlocking = false;
  uint16_t vtxSizeCacheSize = 0;
  // Starts at a value no draw can name, so the cached size can't be taken for that of a real
  // format.
  uint32_t vtxSizeCacheFmt = kNoVtxFmt;
  // All four DirtyFlags bits are set, so everything counts as changed at the start.
  uint8_t dirty = 0x0F;
  std::array<uint32_t, 256> bpRegs = default_bp_regs();
  // A clear bit means the stored word can't be relied on for comparison: the next write counts as
  // a change even if it equals that word.
  std::bitset<256> bpValid{};
  std::array<uint32_t, 256> cpRegs{};
  std::bitset<256> cpValid{};
  std::array<uint32_t, 88> xfRegs{};
  std::bitset<88> xfValid{};
};

extern GXState g_gxState;

// The bytes of an array that may be read: its declared size, cut at the end
// of guest memory; 0 when its pointer lies outside guest memory.
uint64_t array_readable_size(const ArrayState& a);
// Of `want` bytes at a pointer, those that lie in guest memory.
uint64_t guest_readable_size(const void* p, uint64_t want);

}  // namespace zezedo::gx
