// Badge and game pictures: each URL downloaded once per run on the images
// worker, decoded there, and made into a texture on the main thread when
// first asked for after that.
#include <png.h>

#include <map>
#include <memory>

#include "online/ra/ra_internal.h"
#include "runtime/base/log.h"

namespace rt::ra {
namespace {

// A badge is 64x64 and a game's picture a few hundred pixels wide: larger
// answers are refused before libpng sees them.
constexpr size_t kBodyLimit = 2 * 1024 * 1024;
constexpr u32 kSideLimit = 1024;

struct Image {
  int state = 0;  // 0 waiting, 1 decoded, 2 texture made, 3 failed
  u32 width = 0, height = 0;
  std::vector<u8> pixels;
  u64 texture = 0;
};

std::mutex s_imagesMutex;
std::map<std::string, std::shared_ptr<Image>> s_imageCache;
TextureMaker s_makeTexture = nullptr;
bool s_noMakerSaid = false;

bool decode(const std::string& body, u32& width, u32& height, std::vector<u8>& pixels) {
  if (body.empty() || body.size() > kBodyLimit) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, body.data(), body.size())) return false;
  if (image.width == 0 || image.height == 0 || image.width > kSideLimit || image.height > kSideLimit) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  pixels.assign(size_t(image.width) * image.height * 4, 0);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    pixels.clear();
    return false;
  }
  width = image.width;
  height = image.height;
  return true;
}

}  // namespace

void setTextureMaker(TextureMaker make) {
  std::lock_guard<std::mutex> lock(s_imagesMutex);
  s_makeTexture = make;
}

u64 image(const std::string& url) {
  if (url.empty()) return 0;
  std::lock_guard<std::mutex> lock(s_imagesMutex);
  std::shared_ptr<Image>& entry = s_imageCache[url];
  if (!entry) {
    entry = std::make_shared<Image>();
    Job job;
    job.url = url;
    std::weak_ptr<Image> weak = entry;
    job.done = [weak, url](bool ok, int status, std::string body) {
      std::shared_ptr<Image> img = weak.lock();
      if (!img) return;
      u32 w = 0, h = 0;
      std::vector<u8> pixels;
      const bool good = ok && status == 200 && decode(body, w, h, pixels);
      if (!good) logf("ra", "image %s: %s", url.c_str(), !ok ? "no answer" : status != 200 ? "not found" : "not a usable PNG");
      std::lock_guard<std::mutex> lock(s_imagesMutex);
      if (good) {
        img->width = w;
        img->height = h;
        img->pixels = std::move(pixels);
        img->state = 1;
      } else {
        img->state = 3;
      }
    };
    enqueue(s_images, std::move(job));
  }
  Image& img = *entry;
  if (img.state == 1) {
    if (!s_makeTexture) {
      if (!s_noMakerSaid) {
        s_noMakerSaid = true;
        logf("ra", "no overlay makes textures in this build: achievement pictures are not shown");
      }
      return 0;
    }
    img.texture = s_makeTexture(img.width, img.height, img.pixels.data());
    img.pixels.clear();
    img.pixels.shrink_to_fit();
    img.state = img.texture ? 2 : 3;
  }
  return img.state == 2 ? img.texture : 0;
}

}  // namespace rt::ra
