/*
 * Decodes PNG data through libpng into one RGBA8 level. read_png_bytes owns the libpng structs,
 * the buffers and the gate pass and lends them to decode, which reads the header, tests the
 * limits, enters the gate and then fills the rows. A libpng error reaches on_error, which saves
 * the text in Input and jumps back into decode; the stage returned selects the refusal.
 * parse_png_bytes and load_png_file log the reason, while the other two readers hand it to the
 * caller.
 */
#include "zezedo/lib/gfx/replacement/png_io.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/host/io.hpp"

namespace zezedo::gfx::png {

namespace {

constexpr Module Log{"zezedo::gfx::png"};

// Plain data only: libpng's long jumps cross it.
struct Input {
  const uint8_t* data;
  size_t size;
  // Never exceeds size, so read_input's subtraction cannot wrap.
  size_t position;
  char error[160];
};

void read_input(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<Input*>(png_get_io_ptr(png));
  // png_error does not return, so the copy runs only when enough bytes are left.
  if (in->size - in->position < length) png_error(png, "unexpected end of data");
  std::memcpy(out, in->data + in->position, length);
  in->position += length;
}

// libpng's reason is kept for the log line instead of going to stderr.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* in = static_cast<Input*>(png_get_error_ptr(png));
  // Copied because libpng's message need not outlive the jump; cut at 159 characters.
  std::snprintf(in->error, sizeof in->error, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp message) { Log.debug("libpng: {}", message ? message : ""); }

// Where decode ended. Header and Image are what a libpng error returns, from before and after the
// picture was admitted.
enum class Stage { Header, Refused, Stopped, Image, NoMemory, Done };

struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Adam7: the first row and the row step of each pass.
constexpr uint32_t kPassStart[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr uint32_t kPassStep[7] = {8, 8, 8, 4, 4, 2, 2};

// Pass 2 starts at row 4 with a step of 8 and so covers rows 4, 12, 20 and so on. A picture
// without interlacing has one pass holding every row.
bool row_in_pass(int passes, int pass, uint32_t y) {
  if (passes == 1) return true;
  return y >= kPassStart[pass] && (y - kPassStart[pass]) % kPassStep[pass] == 0;
}

// Turns a failed allocation into a result, so that decode can return NoMemory instead of throwing.
bool reserve(std::vector<uint8_t>* v, size_t bytes) {
  try {
    v->reserve(bytes);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// What one decode works on; the buffers and the pass belong to the caller.
struct DecodeJob {
  png_structp png;
  png_infop info;
  Input* input;
  const PictureLimits* limits;
  DecodeGate::Pass* memory;
  std::vector<uint8_t>* pixels;
  std::vector<uint8_t>* scratch;  // one row, for rows a pass leaves alone
  Decoded* out;
};

// Only plain values live in this frame, so libpng's long jump skips no
// destructor. The picture's storage is reserved whole but filled a row at a
// time, as libpng hands rows over, so untouched pages of a file that ends
// early are never committed.
Stage decode(const DecodeJob& job) {
  png_structp png = job.png;
  png_infop info = job.info;
  const PictureLimits* limits = job.limits;
  std::vector<uint8_t>* pixels = job.pixels;
  std::vector<uint8_t>* scratch = job.scratch;
  Decoded* out = job.out;
  // Changed after setjmp and read after the jump; without volatile its value would then be
  // indeterminate.
  volatile Stage stage = Stage::Header;
  if (setjmp(png_jmpbuf(png))) return stage;
  png_set_read_fn(png, job.input, read_input);
  // A chunk's length is the file's word: a few bytes may claim 2 GiB of text
  // or profile. Ancillary chunks past 8 MiB are refused, not allocated.
  png_set_chunk_malloc_max(png, png_alloc_size_t(8) << 20);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  out->width = width;
  out->height = height;
  // The product is taken in 64 bits, as 65536x65536 would come to 0 in 32. PNG sides stay below
  // 2^31, so it cannot wrap here.
  if (width > limits->maxDimension || height > limits->maxDimension ||
      uint64_t(width) * height * 4 > limits->maxBytes)
    return Stage::Refused;
  // Assigned straight into the caller's pass, so a later jump leaves the room held until
  // read_png_bytes returns. No pixel memory is taken before this point.
  if (limits->gate && !(*job.memory = limits->gate->enter(uint64_t(width) * height * 4))) return Stage::Stopped;
  stage = Stage::Image;
  // Together these turn grey, palette and 16-bit rows into 8-bit RGBA, with alpha 255 where the
  // file has none. They must precede png_read_update_info, after which the row size is that of the
  // converted rows.
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_expand(png);
  png_set_strip_16(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  if (rowBytes != size_t(width) * 4) png_error(png, "unexpected row size");
  // With the full capacity reserved here, the resizes below never move the pixels or allocate.
  if (!reserve(pixels, rowBytes * height) || !reserve(scratch, rowBytes)) return Stage::NoMemory;
  scratch->resize(rowBytes);
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      // Rows outside this pass are not written; they get the scratch row.
      if (!row_in_pass(passes, pass, y)) {
        // libpng counts the rows of each pass, so the call is made even for a row the pass leaves
        // alone.
        png_read_row(png, scratch->data(), nullptr);
        continue;
      }
      const size_t end = rowBytes * (size_t(y) + 1);
      // Rows jumped over are zero-filled and written by later passes: with 8 interlaced rows, pass
      // 0 leaves one row, pass 2 makes it five and the last pass eight.
      if (pixels->size() < end) pixels->resize(end);
      png_read_row(png, pixels->data() + rowBytes * y, nullptr);
    }
  }
  png_read_end(png, nullptr);
  if (pixels->size() != rowBytes * height) png_error(png, "rows missing");
  return Stage::Done;
}

}  // namespace

PictureRead read_png_bytes(std::span<const uint8_t> bytes, const PictureLimits& limits) {
  Input input{bytes.data(), bytes.size(), 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, on_error, on_warning);
  if (!png) return PictureRead::refused(PictureProblem::Header, "png_create_read_struct failed");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return PictureRead::refused(PictureProblem::Header, "png_create_info_struct failed");
  }
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> scratch;
  Decoded decoded;
  DecodeGate::Pass memory;
  const Stage stage = decode({png, info, &input, &limits, &memory, &pixels, &scratch, &decoded});
  // Libpng's jumps end inside decode, so every outcome comes through here and the structs are
  // freed once.
  png_destroy_read_struct(&png, &info, nullptr);
  switch (stage) {
    case Stage::Done: {
      ConvertedTexture out;
      out.format = TextureFormat::RGBA8Unorm;
      out.width = decoded.width;
      out.height = decoded.height;
      out.mips = 1;
      out.data = std::move(pixels);
      return {std::move(out), PictureProblem::None, {}, 0, 0, std::move(memory)};
    }
    case Stage::Header:
      return PictureRead::refused(PictureProblem::Header, fmt::format("libpng unable to read IHDR: {}", input.error));
    case Stage::Stopped:
      return PictureRead::refused(PictureProblem::Stopped, "the loader is stopping");
    case Stage::Refused:
    case Stage::NoMemory: {
      PictureRead read = PictureRead::refused(
          PictureProblem::Size,
          stage == Stage::NoMemory
              ? fmt::format("no memory for {}x{} pixels", decoded.width, decoded.height)
              : picture_size_problem(decoded.width, decoded.height, uint64_t(decoded.width) * decoded.height * 4,
                                     limits));
      read.width = decoded.width;
      read.height = decoded.height;
      return read;
    }
    // Stage::Image is left: libpng failed after the picture was admitted.
    default:
      return PictureRead::refused(PictureProblem::Data, fmt::format("libpng encountered an error: {}", input.error));
  }
}

PictureRead read_png_file(const std::filesystem::path& path, const PictureLimits& limits) {
  io::Stream stream = io::open_file(path, "rb");
  if (!stream) return PictureRead::refused(PictureProblem::Data, "the file cannot be opened");
  const int64_t size = sdl3::GetIOSize(stream.get());
  if (size < 0) return PictureRead::refused(PictureProblem::Data, "the file's size cannot be read");
  // Tests the compressed size before the file is loaded; the decoded size is tested later in
  // decode.
  if (uint64_t(size) > limits.maxBytes)
    return PictureRead::refused(PictureProblem::Size, fmt::format("a file of {} bytes, more than the {} a "
                                                                  "replacement may take",
                                                                  size, limits.maxBytes));
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && !io::read_at(stream.get(), 0, bytes.data(), bytes.size()))
    return PictureRead::refused(PictureProblem::Data, "read failed");
  // The file is closed before decoding, which may wait at the gate.
  stream.reset();
  return read_png_bytes(bytes, limits);
}

// replacement_picture_limits sets no gate, so this path does not wait for room.
std::optional<ConvertedTexture> parse_png_bytes(std::span<const uint8_t> bytes, std::string_view name) {
  PictureRead read = read_png_bytes(bytes, replacement_picture_limits());
  if (read.texture) return std::move(read.texture);
  const std::string_view shown = name.empty() ? std::string_view("(in memory)") : name;
  if (read.problem == PictureProblem::Size)
    Log.error("refusing {}x{} picture {}: {}", read.width, read.height, shown, read.reason);
  else
    Log.error("{} ({})", read.reason, shown);
  return std::nullopt;
}

std::optional<ConvertedTexture> load_png_file(const std::filesystem::path& path) {
  const auto bytes = io::read_file(path);
  if (!bytes) {
    Log.error("failed to open file: {}", io::fs_path_to_string(path));
    return std::nullopt;
  }
  return parse_png_bytes(*bytes, io::fs_path_to_string(path));
}

}  // namespace zezedo::gfx::png
