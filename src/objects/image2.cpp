// Monochrome first-version images (type 3): the resource layout of type 2
// (see image16.cpp) with 1 bit per pixel and the info byte's flag clear,
// always drawn black on white.
#include "common/result.h"
#include "dat/layout.h"
#include "objects/expand.h"
#include "objects/images.h"

namespace kr {

std::shared_ptr<ObjectRecord> objImage2Create(const ResourceInfo& res, const PaletteFacts&,
                                              CodecReport& report, int& result) {
  auto image = std::make_shared<Image>();
  result = mExpandGraphic(resourceBytes(res), *image);
  if (result == kResultImageDecode) return nullptr;
  if (((image->infoByte >> 4) & 7) != 0) report.notices += "error, monochrome palette fromat wrong\n";
  image->bitsPerPixel = ((image->infoByte >> 4) & 7) + 1;
  return image;
}

int objImage2Write(const ObjectRecord& record, const FileTarget& target, std::vector<ExchangeFile>& files,
                   CodecReport&) {
  const Image* stored = recordAs<Image>(record);
  if (stored == nullptr) return kResultFailure;
  const Image& image = *stored;
  BmpColours mono{1, 2, objPalette_pop1_monoGetColors()};
  const int monoRow = bytesPerRowFor(image.width, 1);
  if (image.bytesPerRow == monoRow) return img_writeImageFile(image, target, mono, files);
  // Rows of another depth are drawn as 1-bit rows all the same: the leading
  // bytes of each row, so that the BMP's rows fit its header.
  if (image.bytesPerRow < monoRow || image.height < 0 ||
      image.pixels.size() < static_cast<size_t>(image.bytesPerRow) * image.height) {
    return kResultFailure;
  }
  Image narrow;
  narrow.width = image.width;
  narrow.height = image.height;
  narrow.bitsPerPixel = 1;
  narrow.bytesPerRow = monoRow;
  narrow.pixels.reserve(static_cast<size_t>(monoRow) * image.height);
  for (int row = 0; row < image.height; ++row) {
    auto start = image.pixels.begin() + static_cast<long>(row) * image.bytesPerRow;
    narrow.pixels.insert(narrow.pixels.end(), start, start + monoRow);
  }
  return img_writeImageFile(narrow, target, mono, files);
}

std::shared_ptr<ObjectRecord> objImage2Read(const FileSource& source, const ResourceInfo&,
                                            const PaletteFacts&, CodecReport& report, int& result) {
  return img_readPicture(source, PaletteFacts{}, kTypeImageMono, report, result);
}

int objImage2Set(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out, CodecReport&) {
  const Image* image = recordAs<Image>(record);
  if (image == nullptr) return kResultFailure;
  if (image->bitsPerPixel != 1) return kResultBmpDepth;
  return img_encodePop1(*image, imageInfo(false, 1, 0), settings.compressionLevel, out);
}

}  // namespace kr
