// 256-colour second-version images (type 4): decoding, BMP export and import,
// and the encoder of their body layout.
//
// Resource: the header of dat/layout.h with byte 4 = 1 (content detection
// recognises these images by it; 0 is read too) and bits per pixel 8; the
// flag and method bits are not read (this encoder writes info 0xF3); then
// the body.
// Body:
//   2  E: size of the first part's expanded data, little-endian
//   .  first part: an LZG stream, expanded until the first group boundary at
//      or after E bytes of output
//   2  only when bytes are left after the first stream: not read (this
//      encoder writes the second part's expanded size)
//   .  second part: the rest, one LZG stream expanded with the default limit
// The expanded data of each part is a sequence of row records, a 16-bit
// little-endian length n and n bytes of RLE-C expanding to one row; the rows
// of both parts run top to bottom. A row of another length ends its part.
//
// The encoder gives each row its smallest RLE-C form and puts every record in
// the first part when they fit its 16-bit size; otherwise the first part takes
// as many whole records as fit, and its LZG stream is made to end on a group
// boundary (copies split into shorter copies or literals) so that the
// decoder stops exactly at its end. Level 8 makes the body with the optimal
// LZG parse as well and stores the smaller of the two.
#include <algorithm>
#include <optional>
#include <utility>

#include "common/coding.h"
#include "common/result.h"
#include "dat/layout.h"
#include "objects/compress.h"
#include "objects/expand.h"
#include "objects/images.h"

namespace kr {

namespace {

constexpr size_t kMaxFirstPart = 65535;
constexpr size_t kMaxSecondPart = kLzgDefaultLimit;  // the second part is expanded with it
constexpr uint8_t kInfo256 = 0xF3;
// The most pixels a body can give: both parts' expanded data (each limit
// plus one group of overrun) as 2-byte RLE-C repeats of 128 pixels. A header
// that asks for more describes no image this layout can hold.
constexpr size_t kMaxPixels = (kMaxFirstPart + kMaxSecondPart + 2 * kLzgGroupOverrun) * 64;

// Expands one part's row records into out[filled, out.size()), advancing
// `filled`; the bytes after `filled` may have been written too.
int pop2_rows(std::span<const uint8_t> records, size_t rowWidth, std::vector<uint8_t>& out,
              size_t& filled) {
  size_t pos = 0;
  while (pos < records.size()) {
    const size_t left = records.size() - pos;
    if (left < 2) return kResultImageStream;
    const size_t n = readU16(records.data() + pos);
    if (n + 2 > left) return kResultImageStream;
    size_t row = 0;
    const int expanded = expandRleCInto(records.subspan(pos + 2, n), std::span(out).subspan(filled), row);
    filled += row;
    if (expanded != kResultSuccess) return kResultImageStream;
    pos += n + 2;
    if (row != rowWidth) break;
  }
  return kResultSuccess;
}

// One item of an LZG stream: a literal byte, or a copy of `length` bytes with
// the 10-bit position field `field`.
struct LzgItem {
  bool literal = true;
  uint8_t byte = 0;
  int length = 0;
  int field = 0;
};

std::vector<LzgItem> lzg_parse(std::span<const uint8_t> stream) {
  std::vector<LzgItem> items;
  size_t pos = 0;
  while (pos < stream.size()) {
    uint8_t mask = stream[pos++];
    for (int bit = 0; bit < 8 && pos < stream.size(); ++bit, mask >>= 1) {
      LzgItem item;
      if (mask & 1) {
        item.byte = stream[pos++];
      } else {
        if (pos + 1 >= stream.size()) break;  // never produced by the compressor
        item.literal = false;
        item.length = (stream[pos] >> 2) + 3;
        item.field = ((stream[pos] & 3) << 8) | stream[pos + 1];
        pos += 2;
      }
      items.push_back(item);
    }
  }
  return items;
}

std::vector<uint8_t> lzg_emit(const std::vector<LzgItem>& items) {
  std::vector<uint8_t> stream;
  size_t maskAt = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i % 8 == 0) {
      maskAt = stream.size();
      stream.push_back(0);
    }
    const LzgItem& item = items[i];
    if (item.literal) {
      stream[maskAt] = static_cast<uint8_t>(stream[maskAt] | (1 << (i % 8)));
      stream.push_back(item.byte);
    } else {
      stream.push_back(static_cast<uint8_t>(((item.length - 3) << 2) | (item.field >> 8)));
      stream.push_back(static_cast<uint8_t>(item.field & 0xFF));
    }
  }
  return stream;
}

// Adds items, without changing what the stream expands to (`data`), until
// their count is a multiple of 8; none when the copies do not allow it.
std::optional<std::vector<LzgItem>> lzg_alignToGroup(const std::vector<LzgItem>& items,
                                                     std::span<const uint8_t> data) {
  size_t need = (8 - items.size() % 8) % 8;
  if (need == 0) return items;
  std::vector<LzgItem> out;
  out.reserve(items.size() + need);
  size_t k = 0;  // output position of the item
  for (const LzgItem& item : items) {
    if (item.literal) {
      out.push_back(item);
      ++k;
      continue;
    }
    int length = item.length;
    int field = item.field;
    // A copy split in two keeps its distance: the second piece's position
    // field moves on by the first piece's length.
    while (need > 0 && length >= 6) {
      out.push_back(LzgItem{false, 0, 3, field});
      field = (field + 3) & 1023;
      length -= 3;
      k += 3;
      --need;
    }
    if (k + length > data.size()) return std::nullopt;
    if (need > 0 && (length == 4 || length == 5)) {
      out.push_back(LzgItem{false, 0, length - 1, field});
      out.push_back(LzgItem{true, data[k + length - 1], 0, 0});
      --need;
    } else if (need >= 2 && length == 3) {
      for (int j = 0; j < 3; ++j) out.push_back(LzgItem{true, data[k + j], 0, 0});
      need -= 2;
    } else {
      out.push_back(LzgItem{false, 0, length, field});
    }
    k += length;
  }
  if (need != 0) return std::nullopt;
  return out;
}

// How the LZG streams of a body are made: the greedy search in its two
// modes (levels 1 to 5, 6 and 7), or the optimal parse (level 8).
enum class LzgSearch { kNormal, kExhaustive, kOptimal };

std::vector<uint8_t> lzg(std::span<const uint8_t> data, LzgSearch search) {
  std::vector<uint8_t> stream;
  if (search == LzgSearch::kOptimal) {
    compressLzgOptimal(data, stream);
  } else {
    compressLzg(data, stream, search == LzgSearch::kExhaustive);
  }
  return stream;
}

}  // namespace

int pop2decompress(std::span<const uint8_t> body, int rowWidth, size_t capacity,
                   std::vector<uint8_t>& pixels, size_t& produced) {
  pixels.assign(capacity, 0);
  produced = 0;
  if (body.size() < 2 || rowWidth < 0) return kResultImageStream;
  const size_t expected = readU16(body.data());
  std::vector<uint8_t> part;
  const int unread = expandLzg(body.subspan(2), part, expected);
  int result = pop2_rows(part, static_cast<size_t>(rowWidth), pixels, produced);
  if (result == kResultSuccess && unread > 2) {
    expandLzg(body.subspan(body.size() - static_cast<size_t>(unread) + 2), part, 0);
    result = pop2_rows(part, static_cast<size_t>(rowWidth), pixels, produced);
  }
  // What the rows do not cover is zero.
  std::fill(pixels.begin() + static_cast<ptrdiff_t>(produced), pixels.end(), 0);
  return result;
}

std::vector<uint8_t> compressRleC(std::span<const uint8_t> row) {
  const size_t n = row.size();
  constexpr size_t kMaxRun = 128;
  // cost[i]: smallest encoding of row[i..]; choice: +len literal, -len repeat.
  // Ties keep single bytes literal and repeats long. cost never grows as i
  // does (dropping the first byte of an encoding never lengthens it), so the
  // best repeat is always the longest one; the best literal, at the smallest
  // i + len + cost[i + len] over the next kMaxRun places (the nearest on a
  // tie), is kept in a sliding-window minimum, which makes the whole row
  // linear instead of kMaxRun steps a byte.
  // The run of equal bytes starting at i (at most kMaxRun) follows from the
  // one starting at i + 1.
  std::vector<size_t> cost(n + 1, 0);
  std::vector<int> choice(n + 1, 0);
  // The window: places k, nearest first, k + cost[k] falling towards the
  // back; it never holds more than kMaxRun + 1 places, so a ring of 256
  // slots indexed modulo its size carries it.
  constexpr size_t kRing = 256;
  static_assert(kRing > kMaxRun + 1);
  size_t ring[kRing];
  size_t front = 0;  // slot of the nearest place
  size_t back = 0;   // one past the slot of the farthest place
  auto weight = [&](size_t k) { return k + cost[k]; };
  size_t same = 0;
  for (size_t i = n; i-- > 0;) {
    const size_t next = i + 1;
    while (front != back && weight(ring[front % kRing]) >= weight(next)) ++front;
    ring[--front % kRing] = next;
    while (ring[(back - 1) % kRing] > i + kMaxRun) --back;
    const size_t literal = ring[(back - 1) % kRing];
    size_t best = 1 + weight(literal) - i;
    int pick = static_cast<int>(literal - i);
    same = (next < n && row[next] == row[i]) ? std::min(same + 1, kMaxRun) : 1;
    if (2 + cost[i + same] < best) {
      best = 2 + cost[i + same];
      pick = -static_cast<int>(same);
    }
    cost[i] = best;
    choice[i] = pick;
  }
  std::vector<uint8_t> out;
  out.reserve(cost[0]);
  for (size_t i = 0; i < n;) {
    if (choice[i] > 0) {
      const size_t len = static_cast<size_t>(choice[i]);
      out.push_back(static_cast<uint8_t>(len - 1));
      out.insert(out.end(), row.begin() + static_cast<long>(i),
                 row.begin() + static_cast<long>(i + len));
      i += len;
    } else {
      const size_t len = static_cast<size_t>(-choice[i]);
      out.push_back(static_cast<uint8_t>(0x80 | (len - 1)));
      out.push_back(row[i]);
      i += len;
    }
  }
  return out;
}

namespace {

// pop2compress with any of the searches. The optimal parse goes where the
// layout allows any stream: a one-part body's stream, and the second part's.
// A first part that must end on a group boundary is aligned from it as from
// any stream; where the copies leave too few items to split, fewer rows go
// to the first part, as with the greedy searches.
int pop2encode(std::span<const uint8_t> pixels, int rowWidth, int height, LzgSearch search,
               std::vector<uint8_t>& body) {
  body.clear();
  if (rowWidth <= 0 || height <= 0) {
    appendU16(body, 0);  // no rows
    return kResultSuccess;
  }
  const size_t width = static_cast<size_t>(rowWidth);
  if (pixels.size() < width * static_cast<size_t>(height)) return kResultFailure;
  std::vector<uint8_t> records;
  std::vector<size_t> ends;  // offset after each record
  for (int row = 0; row < height; ++row) {
    std::vector<uint8_t> rle = compressRleC(pixels.subspan(static_cast<size_t>(row) * width, width));
    if (rle.size() > 0xFFFF) return kResultResourceTooLarge;
    appendU16(records, static_cast<uint16_t>(rle.size()));
    records.insert(records.end(), rle.begin(), rle.end());
    ends.push_back(records.size());
  }
  std::span<const uint8_t> all(records);
  if (records.size() <= kMaxFirstPart) {
    appendU16(body, static_cast<uint16_t>(records.size()));
    std::vector<uint8_t> stream = lzg(all, search);
    body.insert(body.end(), stream.begin(), stream.end());
    return kResultSuccess;
  }
  size_t rows = 0;
  while (rows < ends.size() && ends[rows] <= kMaxFirstPart) ++rows;
  // Fewer rows in the first part only make the second part larger.
  if (rows == 0 || records.size() - ends[rows - 1] > kMaxSecondPart) return kResultResourceTooLarge;
  for (; rows > 0; --rows) {
    const size_t split = ends[rows - 1];
    if (records.size() - split > kMaxSecondPart) return kResultResourceTooLarge;
    std::span<const uint8_t> first = all.first(split);
    auto items = lzg_alignToGroup(lzg_parse(lzg(first, search)), first);
    if (!items) continue;
    std::span<const uint8_t> second = all.subspan(split);
    appendU16(body, static_cast<uint16_t>(split));
    std::vector<uint8_t> stream = lzg_emit(*items);
    body.insert(body.end(), stream.begin(), stream.end());
    appendU16(body, static_cast<uint16_t>(second.size()));
    stream = lzg(second, search);
    body.insert(body.end(), stream.begin(), stream.end());
    return kResultSuccess;
  }
  return kResultFailure;
}

// Whether `body` decodes to `pixels`: the layout is subtle enough to prove
// before it is stored.
bool pop2decodesTo(std::span<const uint8_t> body, int rowWidth, std::span<const uint8_t> pixels) {
  std::vector<uint8_t> decoded;
  size_t produced = 0;
  return pop2decompress(body, rowWidth, pixels.size(), decoded, produced) == kResultSuccess &&
         produced == pixels.size() && std::equal(decoded.begin(), decoded.end(), pixels.begin());
}

}  // namespace

int pop2compress(std::span<const uint8_t> pixels, int rowWidth, int height, bool exhaustive,
                 std::vector<uint8_t>& body) {
  return pop2encode(pixels, rowWidth, height, exhaustive ? LzgSearch::kExhaustive : LzgSearch::kNormal, body);
}

int mExpandGraphic256(std::span<const uint8_t> data, Image& image) {
  const std::optional<ImageHeader> header = readImageHeader(data);
  if (!header || header->byte4 > 1) return kResultImageDecode;
  image.height = header->height;
  image.width = header->width;
  image.infoByte = header->info;
  const int bits = header->bitsPerPixel();
  if (bits != 1 && bits != 4 && bits != 8) return kResultImageDecode;
  image.bitsPerPixel = bits;
  image.bytesPerRow = bytesPerRowFor(image.width, bits);
  const size_t capacity = static_cast<size_t>(image.bytesPerRow) * image.height;
  if (capacity > kMaxPixels) return kResultImageDecode;
  size_t produced = 0;
  return pop2decompress(data.subspan(kImageHeaderSize), image.bytesPerRow, capacity, image.pixels, produced);
}

std::shared_ptr<ObjectRecord> objImage256Create(const ResourceInfo& res, const PaletteFacts& palette,
                                                CodecReport& report, int& result) {
  auto image = std::make_shared<Image>();
  result = mExpandGraphic256(resourceBytes(res), *image);
  if (result == kResultImageDecode) return nullptr;
  img_attachPalette(*image, palette, image->bitsPerPixel, report);
  return image;
}

int objImage256Write(const ObjectRecord& record, const FileTarget& target, std::vector<ExchangeFile>& files,
                     CodecReport&) {
  const Image* image = recordAs<Image>(record);
  if (image == nullptr) return kResultFailure;
  return img_writeImageFile(*image, target,
                            img_chooseColours(image->bitsPerPixel, image->palette, objPalette_256()), files);
}

std::shared_ptr<ObjectRecord> objImage256Read(const FileSource& source, const ResourceInfo&,
                                              const PaletteFacts& palette, CodecReport& report, int& result) {
  return img_readPicture(source, palette, kTypeImageFull, report, result);
}

int objImage256Set(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out, CodecReport&) {
  const Image* stored = recordAs<Image>(record);
  if (stored == nullptr) return kResultFailure;
  const Image& image = *stored;
  if (image.bitsPerPixel != 8) return kResultBmpDepth;
  if (image.width < 0 || image.height < 0 || static_cast<uint32_t>(image.width) > kMaxImageDimension ||
      static_cast<uint32_t>(image.height) > kMaxImageDimension) {
    return kResultResourceTooLarge;
  }
  const size_t size = static_cast<size_t>(image.width) * image.height;
  if (image.bytesPerRow != image.width || image.pixels.size() < size) return kResultFailure;
  std::span<const uint8_t> pixels = std::span<const uint8_t>(image.pixels).first(size);
  std::vector<uint8_t> body;
  int result = pop2compress(pixels, image.width, image.height, settings.compressionLevel >= 6, body);
  if (result != kResultSuccess) return result;
  if (!pop2decodesTo(body, image.width, pixels)) return kResultFailure;
  if (settings.compressionLevel >= kMaxCompressionLevel) {
    // Level 8: level 7's body, or the optimal parse's when it is proved and
    // smaller (its first part's alignment can cost more than the parse
    // saves, or leave fewer rows to that part).
    std::vector<uint8_t> optimal;
    if (pop2encode(pixels, image.width, image.height, LzgSearch::kOptimal, optimal) == kResultSuccess &&
        optimal.size() < body.size() && pop2decodesTo(optimal, image.width, pixels)) {
      body = std::move(optimal);
    }
  }
  std::vector<uint8_t>& resource = out.data;
  resource.assign(kImageHeaderSize, 0);
  writeImageHeader(resource.data(), ImageHeader{image.height, image.width, 1, kInfo256});
  resource.insert(resource.end(), body.begin(), body.end());
  return kResultSuccess;
}

}  // namespace kr
