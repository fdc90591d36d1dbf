// Badge pictures: one download per address for the whole run, decoded on
// the worker, made into a texture by the overlay's maker on the caller's
// thread; a 404, a body that is no PNG, one too large to take and a picture
// too wide are failures for good.
#include <png.h>

#include "ra_fixture.h"

namespace ratest {
namespace {

// Builds a picture of one colour, 4 bytes a pixel, so a test can tell from the first pixel that
// the decoding kept the channel order.
std::string pngOf(rt::u32 width, rt::u32 height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  std::vector<rt::u8> pixels(size_t(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0x96;
    pixels[i + 1] = 0xFF;
    pixels[i + 2] = 0xB4;
    pixels[i + 3] = 0xFF;
  }
  png_alloc_size_t size = 0;
  // Without a buffer libpng just works out the size needed; the second call then writes into a
  // string of that size.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

struct Made {
  rt::u32 width, height;
  rt::u8 first[4];
};
std::vector<Made> g_made;

// Ids count up from 501, so an id tells which texture it was and cannot be mistaken for 0, the
// answer for a picture that is not there.
rt::u64 makeTexture(rt::u32 w, rt::u32 h, const rt::u8* rgba) {
  g_made.push_back({w, h, {rgba[0], rgba[1], rgba[2], rgba[3]}});
  return 500 + g_made.size();
}

TEST(RaImages, OneDownloadPerAddressAndFailuresStay) {
  FakeService service;
  const std::string big(3 * 1024 * 1024, 'x');
  service.configure([&](FakeService::Config& c) {
    c.files["/Badge/00101.png"] = {200, {}, pngOf(64, 64)};
    c.files["/Badge/wide.png"] = {200, {}, pngOf(2000, 4)};
    // Four bytes over 3 MiB, with a start like a PNG's.
    c.files["/Badge/huge.png"] = {200, {}, "\x89PNG" + big};
    c.files["/Badge/text.png"] = {200, {}, "<html>not a picture</html>"};
  });
  const std::string base = service.host();
  auto r = qvtest::runChild([&] {
    startChild(service);
    // Pictures have to load with achievements off and nobody logged in.
    rt::settings::get().achievements = false;
    rt::ra::init("");
    rt::ra::setTextureMaker(makeTexture);
    const std::string good = base + "/Badge/00101.png";
    RA_CHECK(rt::ra::image("") == 0);
    RA_CHECK(rt::ra::image(good) == 0);
    RA_CHECK(rt::ra::image(good) == 0);
    rt::u64 id = 0;
    RA_CHECK(pumpUntil([&] { return (id = rt::ra::image(good)) != 0; }));
    RA_CHECK(id == 501 && g_made.size() == 1 && g_made[0].width == 64 && g_made[0].height == 64);
    RA_CHECK(g_made[0].first[0] == 0x96 && g_made[0].first[1] == 0xFF && g_made[0].first[2] == 0xB4);
    RA_CHECK(rt::ra::image(good) == 501 && g_made.size() == 1);
    for (const char* bad : {"/Badge/missing.png", "/Badge/wide.png", "/Badge/huge.png", "/Badge/text.png"}) {
      const std::string url = base + bad;
      RA_CHECK(rt::ra::image(url) == 0);
      // The count rises when the request arrives, before the answer is back. The pause after it
      // gives the worker time to finish, so the 20 retraces ask about a failure already known.
      RA_CHECK(pumpUntil([&] { return service.countFromChild("GET:" + std::string(bad)) == 1; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (int i = 0; i < 20; ++i) {
        retrace();
        RA_CHECK(rt::ra::image(url) == 0);
      }
    }
    // g_made is filled in the child's memory, so it has to be checked here and not after the child
    // ends.
    RA_CHECK(g_made.size() == 1);
  });
  expectChildOk(r);
  // The server's record lives in the parent. One request for each address shows that neither the
  // repeated calls nor the failures led to another download.
  EXPECT_EQ(service.calls("GET:/Badge/00101.png").size(), 1u);
  for (const char* bad : {"/Badge/missing.png", "/Badge/wide.png", "/Badge/huge.png", "/Badge/text.png"})
    EXPECT_EQ(service.calls(std::string("GET:") + bad).size(), 1u) << bad;
}

}  // namespace
}  // namespace ratest
