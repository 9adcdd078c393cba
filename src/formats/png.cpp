// PNG files through libpng. libpng reports errors by jumping back to the
// point set with setjmp, so each direction keeps everything it touches in a
// state record that lives in the caller's frame: nothing that the jump
// would leave half-made is local to the function that sets the point. The
// library's own messages never reach the terminal: errors end up in the
// reason, warnings are dropped.
//
// The files written are indexed: an IHDR of the image's size with colour
// type 3 (palette) at 1, 4 or 8 bits, a PLTE of its colours, the rows.
#include "formats/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "common/result.h"

namespace kr {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// What libpng said before it gave up.
struct Failure {
  char message[200] = {};
};

void onError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// ---- Reading ------------------------------------------------------------------

struct Reading {
  std::span<const uint8_t> file;
  size_t pos = 0;
  Failure failure;
  png_structp png = nullptr;
  png_infop info = nullptr;
  RasterImage image;
  std::vector<uint8_t> rows;  // as libpng delivers them, before they become `image`
  std::vector<png_bytep> rowPointers;
  int channels = 0;
  bool palette = false;
  std::string problem;  // a refusal found outside libpng

  ~Reading() { png_destroy_read_struct(&png, &info, nullptr); }
};

void readBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* reading = static_cast<Reading*>(png_get_io_ptr(png));
  if (reading->file.size() - reading->pos < length) png_error(png, "the PNG file ends early");
  std::memcpy(out, reading->file.data() + reading->pos, length);
  reading->pos += length;
}

// Runs libpng over the whole file. Returns false when libpng failed (the
// message is in the failure) or the picture is refused (`problem`).
bool readAll(Reading& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &r, readBytes);
  // Never more than the archives' field limit, and no ancillary chunk may
  // ask for more memory than a picture of that size.
  png_set_user_limits(r.png, 65535, 65535);
  png_set_chunk_malloc_max(r.png, 8 * 1024 * 1024);
  png_read_info(r.png, r.info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colorType = 0;
  int interlace = 0;
  png_get_IHDR(r.png, r.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  if (static_cast<uint64_t>(width) * height > kMaxRasterPixels) {
    r.problem = "a size of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return false;
  }
  r.palette = colorType == PNG_COLOR_TYPE_PALETTE;
  if (r.palette) {
    if (depth == 2) png_set_packing(r.png);
  } else {
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    png_set_gray_to_rgb(r.png);
  }
  png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  r.channels = png_get_channels(r.png, r.info);
  const size_t rowBytes = png_get_rowbytes(r.png, r.info);
  r.rows.resize(rowBytes * height);
  r.rowPointers.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) r.rowPointers[y] = r.rows.data() + rowBytes * y;
  png_read_image(r.png, r.rowPointers.data());
  png_read_end(r.png, nullptr);

  r.image.width = static_cast<int>(width);
  r.image.height = static_cast<int>(height);
  if (r.palette) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(r.png, r.info, &entries, &count) != PNG_INFO_PLTE) count = 0;
    r.image.indexed = true;
    r.image.bitsPerPixel = depth == 2 ? 8 : depth;
    r.image.bytesPerRow = static_cast<int>(rowBytes);
    r.image.colorCount = count;
    for (int i = 0; i < count; ++i)
      r.image.colors.insert(r.image.colors.end(), {entries[i].red, entries[i].green, entries[i].blue});
    r.image.storedAs = std::to_string(depth) + "-bit indexed PNG";
  } else {
    r.image.indexed = false;
    r.image.storedAs = std::string(r.channels == 4 ? "PNG with transparency" : "truecolour PNG");
  }
  return true;
}

}  // namespace

bool looksLikePng(std::span<const uint8_t> file) {
  return file.size() >= sizeof kSignature && std::memcmp(file.data(), kSignature, sizeof kSignature) == 0;
}

int decodePng(std::span<const uint8_t> file, RasterImage& image, std::string* reason) {
  image = RasterImage{};
  auto refuse = [&](std::string text) {
    if (reason != nullptr) *reason = std::move(text);
    return kResultFileReadDenied;
  };
  if (!looksLikePng(file)) return refuse("not a PNG file");
  Reading r;
  r.file = file;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.failure, onError, onWarning);
  if (r.png == nullptr) return refuse("the PNG reader could not start");
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) return refuse("the PNG reader could not start");
  if (!readAll(r))
    return refuse(!r.problem.empty() ? r.problem : "a damaged PNG file: " + std::string(r.failure.message));

  if (r.palette) {
    r.image.pixels = std::move(r.rows);
  } else {
    // Three or four bytes a pixel: keep the colours, note the first pixel
    // that is not fully opaque.
    const size_t pixels = static_cast<size_t>(r.image.width) * static_cast<size_t>(r.image.height);
    r.image.rgb.resize(pixels * 3);
    const uint8_t* in = r.rows.data();
    uint8_t* out = r.image.rgb.data();
    for (size_t i = 0; i < pixels; ++i, in += r.channels, out += 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      if (r.channels == 4 && in[3] != 255 && !r.image.firstTranslucent) {
        r.image.firstTranslucent = {static_cast<int>(i % static_cast<size_t>(r.image.width)),
                                    static_cast<int>(i / static_cast<size_t>(r.image.width))};
        r.image.translucentAlpha = in[3];
      }
    }
  }
  image = std::move(r.image);
  return kResultSuccess;
}

// ---- Writing ------------------------------------------------------------------

namespace {

struct Writing {
  std::vector<uint8_t>* out = nullptr;
  bool outOfMemory = false;
  Failure failure;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_color> palette;
  std::vector<png_bytep> rowPointers;

  ~Writing() { png_destroy_write_struct(&png, &info); }
};

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* writing = static_cast<Writing*>(png_get_io_ptr(png));
  if (writing->outOfMemory) return;
  try {
    writing->out->insert(writing->out->end(), data, data + length);
  } catch (...) {
    writing->outOfMemory = true;  // reported when libpng is done
  }
}

void flushNothing(png_structp) {}

bool writeAll(Writing& w, int width, int height, int bits) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, &w, writeBytes, flushNothing);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(w.png, w.info, w.palette.data(), static_cast<int>(w.palette.size()));
  png_write_info(w.png, w.info);
  png_write_image(w.png, w.rowPointers.data());
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

int encodePng(std::span<const uint8_t> pixels, int width, int height, int bitsPerPixel, int colorCount,
              std::span<const uint8_t> colors, int bytesPerRow, std::vector<uint8_t>& file) {
  file.clear();
  if ((bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8) || width <= 0 || height <= 0 ||
      width > 65535 || height > 65535 || colorCount < 1 || colorCount > (1 << bitsPerPixel) ||
      bytesPerRow != (width * bitsPerPixel + 7) / 8 || colors.size() < static_cast<size_t>(colorCount) * 3 ||
      pixels.size() < static_cast<size_t>(bytesPerRow) * static_cast<size_t>(height)) {
    return kResultFailure;
  }
  Writing w;
  w.out = &file;
  for (int i = 0; i < colorCount; ++i)
    w.palette.push_back(png_color{colors[3 * i], colors[3 * i + 1], colors[3 * i + 2]});
  // libpng only reads the rows.
  for (int y = 0; y < height; ++y)
    w.rowPointers.push_back(const_cast<png_bytep>(pixels.data() + static_cast<size_t>(y) * bytesPerRow));
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w.failure, onError, onWarning);
  if (w.png == nullptr) return kResultFailure;
  w.info = png_create_info_struct(w.png);
  if (w.info == nullptr) return kResultFailure;
  if (!writeAll(w, width, height, bitsPerPixel) || w.outOfMemory) {
    file.clear();
    return kResultFailure;
  }
  return kResultSuccess;
}

}  // namespace kr
