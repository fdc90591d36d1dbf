/*
 * Keeps one process-wide pointer to the uploader in use and hands out a built-in fallback while
 * that pointer is null. The fallback fills a new TextureObject's label, size, format and mip count
 * from its arguments, and reads no pixel bytes. Its first call logs a warning, and the once flag
 * keeps later calls quiet.
 */
#include "zezedo/lib/gfx/replacement/replacement_upload.hpp"

#include <atomic>
#include <mutex>

#include "zezedo/lib/core/logging.hpp"

namespace zezedo::gfx {

namespace {

constexpr Module Log{"zezedo::gfx"};

std::once_flag s_noGpuLogged;

class StandInUploader final : public TextureUploader {
 public:
  TextureRef create_converted(const std::string& label, const ConvertedTexture& texture) override {
    note();
    auto ref = std::make_shared<TextureObject>();
    ref->label = label;
    ref->isReplacement = true;
    ref->format = texture.format;
    ref->width = texture.width;
    ref->height = texture.height;
    ref->mipCount = texture.mips;
    return ref;
  }
  TextureRef create_static(const std::string& label, uint32_t width, uint32_t height, uint32_t mips,
                              uint32_t gxFormat, TextureFormat gpuFormat, std::span<const uint8_t>) override {
    note();
    auto ref = std::make_shared<TextureObject>();
    ref->label = label;
    ref->isReplacement = true;
    ref->format = gpuFormat;
    ref->width = width;
    ref->height = height;
    ref->mipCount = mips;
    ref->gxFormat = gxFormat;
    return ref;
  }

 private:
  static void note() {
    std::call_once(s_noGpuLogged, [] {
      Log.warn("GPU texture upload is not built yet: replacement textures are tracked but never reach the GPU");
    });
  }
};

StandInUploader s_standIn;
std::atomic<TextureUploader*> s_uploader{nullptr};

}  // namespace

void set_texture_uploader(TextureUploader* uploader) { s_uploader.store(uploader); }

// The pointer is loaded afresh at each call and the object is not owned here, so an uploader must
// outlive its time in place as well as references already handed out.
TextureUploader& texture_uploader() {
  TextureUploader* u = s_uploader.load();
  return u ? *u : s_standIn;
}

}  // namespace zezedo::gfx
