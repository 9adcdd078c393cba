// The image resource types: 16-colour first-version images (type 2),
// monochrome images (type 3) and 256-colour second-version images (type 4):
// decoding into an `Image`, BMP export with the palette rules, BMP import and
// encoding into the bytes to store. The resource header is described in
// dat/layout.h, the second-version body layout and its encoder at the top of
// image256.cpp.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/raster.h"
#include "objects/codec.h"

namespace kr {

// The constant palettes, as (red, green, blue) triples.
std::span<const uint8_t> objPalette_16();                  // 16 default colours
std::span<const uint8_t> objPalette_pop1_monoGetColors();  // black, white
std::span<const uint8_t> objPalette_256();                 // grey ramp, colour i = (i, i, i)

// Type 2. Says "error, palette mismatch (pal=%d bits=%d)\n" when the
// palette's depth differs from the image's (the image is kept). None when
// the result is -26.
std::shared_ptr<ObjectRecord> objImage16Create(const ResourceInfo& res, const PaletteFacts& palette,
                                               CodecReport& report, int& result);
// Says "paso por aqui\n" for every image drawn with a palette.
int objImage16Write(const ObjectRecord& record, const FileTarget& target, std::vector<ExchangeFile>& files,
                    CodecReport& report);
// A BMP or PNG of any depth whose colours are the palette's (stored at 1 bit
// from a 1-bit file, else at 4 bits).
std::shared_ptr<ObjectRecord> objImage16Read(const FileSource& source, const ResourceInfo& res,
                                             const PaletteFacts& palette, CodecReport& report, int& result);
// Header: height, width, 0, 0x80 | (bits - 1) << 4 | method.
int objImage16Set(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out,
                  CodecReport& report);

// Type 3. Says "error, monochrome palette fromat wrong\n" when the header
// does not say 1 bit per pixel (the image is kept).
std::shared_ptr<ObjectRecord> objImage2Create(const ResourceInfo& res, const PaletteFacts& palette,
                                              CodecReport& report, int& result);
// Always a 1-bit BMP in black and white.
int objImage2Write(const ObjectRecord& record, const FileTarget& target, std::vector<ExchangeFile>& files,
                   CodecReport& report);
// A BMP or PNG of any depth whose colours are black and white.
std::shared_ptr<ObjectRecord> objImage2Read(const FileSource& source, const ResourceInfo& res,
                                            const PaletteFacts& palette, CodecReport& report, int& result);
// Header byte 5 is the method alone.
int objImage2Set(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out,
                 CodecReport& report);

// Type 4. None when the result is -26; with -27 the image is made but not to
// be written.
std::shared_ptr<ObjectRecord> objImage256Create(const ResourceInfo& res, const PaletteFacts& palette,
                                                CodecReport& report, int& result);
int objImage256Write(const ObjectRecord& record, const FileTarget& target, std::vector<ExchangeFile>& files,
                     CodecReport& report);
// A BMP or PNG of any depth whose colours are the palette's.
std::shared_ptr<ObjectRecord> objImage256Read(const FileSource& source, const ResourceInfo& res,
                                              const PaletteFacts& palette, CodecReport& report, int& result);
// Encodes into the two-part row layout: -33 when the rows do not fit it.
int objImage256Set(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out,
                   CodecReport& report);

// Header reading and body decoding of a type-4 resource, without palette
// handling. 0, -26 (bad header) or -27 (bad body).
int mExpandGraphic256(std::span<const uint8_t> data, Image& image);

// Decodes a second-version body into `pixels`, which is resized to
// `capacity` bytes: rows beyond it are an error, and what the body does not
// cover stays 0. Rows expand to `rowWidth` bytes each. `produced` receives
// the number of pixel bytes the rows gave. 0 or -27.
int pop2decompress(std::span<const uint8_t> body, int rowWidth, size_t capacity,
                   std::vector<uint8_t>& pixels, size_t& produced);

// The smallest RLE-C encoding of `row`.
std::vector<uint8_t> compressRleC(std::span<const uint8_t> row);

// Encodes rows (height rows of rowWidth bytes) as a second-version body;
// `exhaustive` selects the LZG search mode. 0, or -33 when the row records
// exceed what the two parts can hold.
int pop2compress(std::span<const uint8_t> pixels, int rowWidth, int height, bool exhaustive,
                 std::vector<uint8_t>& body);

// Steps shared by the image types.
// The depth, colour count and colour table of the file an image is written
// as, and the colours its file is read against: the palette's own when its
// depth is `bits`; otherwise `bits` with the palette's first colours when it
// has enough, else `kindDefault`.
struct BmpColours {
  int bits = 0;
  int count = 0;
  std::span<const uint8_t> colors;
};
BmpColours img_chooseColours(int bits, const PaletteFacts& palette, std::span<const uint8_t> kindDefault);
// The file of an image: an indexed PNG when the path ends in ".png", else a
// BMP; -1 (no file) for rows that do not fit the file's header.
int img_writeImageFile(const Image& image, const FileTarget& target, const BmpColours& colours,
                       std::vector<ExchangeFile>& files);
// A BMP or PNG file's picture, the format told by its content.
int img_decodePicture(std::span<const uint8_t> file, RasterImage& raster, std::string& reason);
// Reads an image file of any depth for a resource of `type` drawn with
// `palette`, mapped by colour (see image_file.cpp): the loader's -8, the
// decoder's -1 or -8, -35 for a colour outside the palette, each with its
// reason.
std::shared_ptr<Image> img_readPicture(const FileSource& source, const PaletteFacts& palette, int type,
                                       CodecReport& report, int& result);
// Attaches `palette` to a decoded image and says so when its depth is not
// `bits` ("error, palette mismatch ...").
void img_attachPalette(Image& image, const PaletteFacts& palette, int bits, CodecReport& report);
// mCompressGraphic and the 6-byte header with byte 5 = infoHigh | method.
int img_encodePop1(const Image& image, uint8_t infoHigh, int compressionLevel, Encoded& out);

}  // namespace kr
