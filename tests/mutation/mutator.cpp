// Seeded mutations of input files; see mutator.h. The header fields are
// found by walking each format as far as its bytes allow, so a file that is
// already damaged still offers the fields that lie within it.
#include "mutation/mutator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>

namespace kr::mutation {
namespace {

// mutate applies this limit after each mutation, because a repeated line can nearly double a file
// and several steps may follow one another. An input that is already larger is cut to it as well.
constexpr size_t kMaxFileSize = size_t{1} << 20;

// A little-endian (or, in PNG files, big-endian) number of 1 to 4 bytes.
struct Field {
  // Counted from the start of the file. le, be and writeField index with it unchecked, so at +
  // width must not exceed the file size; FieldList keeps to that for the header fields.
  size_t at = 0;
  int width = 1;
  bool bigEndian = false;
  // Goes into the description of the mutation and has no effect on reading or writing.
  std::string name;
};

// The byte at `at` is the lowest, so 34 12 reads as 0x1234. There is no bounds check: callers test
// the range with within first.
uint64_t le(std::span<const uint8_t> b, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= uint64_t{b[at + static_cast<size_t>(i)]} << (8 * i);
  return v;
}

// Each step moves the value up a byte before adding the next one, so 12 34 reads as 0x1234. The
// range must have been checked, as for le.
uint64_t be(std::span<const uint8_t> b, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

uint64_t readField(const Bytes& bytes, const Field& f) {
  return f.bigEndian ? be(bytes, f.at, f.width) : le(bytes, f.at, f.width);
}

// Stores the low `width` bytes of v and drops anything above them. With width 2 and v 0x1234,
// big-endian uses the shifts 8 and 0 and writes 12 34; little-endian uses 0 and 8 and writes 34
// 12.
void writeField(Bytes& bytes, const Field& f, uint64_t v) {
  for (int i = 0; i < f.width; ++i) {
    const int shift = f.bigEndian ? 8 * (f.width - 1 - i) : 8 * i;
    bytes[f.at + static_cast<size_t>(i)] = static_cast<uint8_t>((v >> shift) & 0xFF);
  }
}

// Whether `width` bytes at `at` lie within `size` bytes (no overflow).
bool within(size_t at, size_t width, size_t size) { return at <= size && width <= size - at; }

// A field of a fixed layout, by its offset from the layout's start.
struct LayoutField {
  size_t offset;
  int width;
  const char* name;
  bool bigEndian = false;
};

// Collects fields and silently drops each one that does not lie whole within the file. The format
// walkers can therefore offer a field without testing it first; they need a check of their own
// just where they read a value. The offsets hold as long as the file keeps its size, so setField
// builds a new list each time.
class FieldList {
 public:
  explicit FieldList(size_t size) : size_(size) {}
  void add(size_t at, int width, std::string name, bool bigEndian = false) {
    if (within(at, static_cast<size_t>(width), size_))
      fields_.push_back({at, width, bigEndian, std::move(name)});
  }
  // The fields of `layout` at `base`, each named `prefix` and its own name.
  void add(size_t base, std::span<const LayoutField> layout, const std::string& prefix) {
    // Each field is tested on its own, so a layout cut off by the end of the file still yields the
    // fields before the cut.
    for (const LayoutField& field : layout)
      add(base + field.offset, field.width, prefix + field.name, field.bigEndian);
  }
  // Moves the vector out, so it belongs at the very end, after the last add.
  std::vector<Field> take() { return std::move(fields_); }

 private:
  size_t size_;
  std::vector<Field> fields_;
};

// The index of an archive (both versions, layout in src/dat/dat.cpp) and the
// first bytes of each resource it points to: image and sound headers.
constexpr LayoutField kEntryFields[] = {{0, 2, "value"}, {2, 4, "offset"}, {6, 2, "size"}};
// The ranges overlap on purpose: the walker does not know whether a resource is an image or a
// sound, so it offers both readings. Byte 1, for example, belongs to the image height and to the
// sound rate.
constexpr LayoutField kResourceFields[] = {{0, 2, "resource bytes 0-1 (image height)"},
                                           {2, 2, "resource bytes 2-3 (image width)"},
                                           {4, 1, "resource byte 4"},
                                           {5, 1, "resource byte 5 (image info)"},
                                           {1, 2, "resource bytes 1-2 (sound rate)"},
                                           {3, 4, "resource bytes 3-6 (sound length)"},
                                           {7, 1, "resource byte 7 (sample size)"}};

// Follows the file's own pointers: the first four bytes give the index, the index gives the
// records, and each record gives the start of its resource. With pop2 a table of sections lies
// between the index and the records. Every value that steers the walk may be damaged, so its
// target is checked before it is read.
void archiveFields(bool pop2, std::span<const uint8_t> b, FieldList& f) {
  f.add(0, 4, "index offset");
  f.add(4, 2, "index size");
  // The two header fields were offered above as far as they fit; without six bytes the walk stops
  // before it reads the index offset.
  if (b.size() < 6) return;
  const uint64_t index = le(b, 0, 4);
  // Offers one index record and the first bytes of its resource. A record has 8 bytes (value,
  // offset, size), and with pop2 three bytes of flags follow, which makes the strides 8 and 11 in
  // the loops below.
  auto entry = [&](size_t record, const std::string& name) {
    f.add(record, kEntryFields, name + " ");
    if (pop2) f.add(record + 8, 3, name + " flags", true);
    if (!within(record + 2, 4, b.size())) return;
    // The sum is made in 64 bits, so an offset of 0xFFFFFFFF becomes 0x100000000 and fails the
    // next test instead of wrapping round to 0.
    const uint64_t data = le(b, record + 2, 4) + 1;  // after the checksum byte
    if (data >= b.size()) return;
    f.add(data, kResourceFields, name + " ");
  };
  // The index offset comes from the file and may point anywhere; the count can be read just when
  // both of its bytes exist.
  if (!within(index, 2, b.size())) return;
  const uint64_t count = le(b, index, 2);
  if (!pop2) {
    f.add(index, 2, "entry count");
    // Ends at the count or at the last record that fits, whichever comes first, so a count damaged
    // to 65535 does no harm. With the index at 100, entry 2 is at 100 + 2 + 16 = 118.
    for (uint64_t k = 0; k < count && within(index + 2 + 8 * k, 8, b.size()); ++k)
      entry(index + 2 + 8 * k, "entry " + std::to_string(k));
    return;
  }
  f.add(index, 2, "section count");
  // A section record has six bytes: a name of four and a position of two.
  for (uint64_t s = 0; s < count && within(index + 2 + 6 * s, 6, b.size()); ++s) {
    const size_t record = index + 2 + 6 * s;
    const std::string name = "section " + std::to_string(s);
    f.add(record, 4, name + " name");
    f.add(record + 4, 2, name + " position");
    // The position counts from the start of the index, not of the file: with the index at 100, a
    // position of 14 leads to 114.
    const uint64_t sub = index + le(b, record + 4, 2);
    // A section that points outside the file is passed over, and the walk goes on with the next
    // one.
    if (!within(sub, 2, b.size())) continue;
    f.add(sub, 2, name + " entry count");
    const uint64_t n = le(b, sub, 2);
    for (uint64_t k = 0; k < n && within(sub + 2 + 11 * k, 11, b.size()); ++k)
      entry(sub + 2 + 11 * k, name + " entry " + std::to_string(k));
  }
}

// The offsets count from the start of the file, so headerFields adds them at base 0.
constexpr LayoutField kBmpFields[] = {{2, 4, "file size"},         {10, 4, "pixel data offset"},
                                      {14, 4, "info header size"}, {18, 4, "width"},
                                      {22, 4, "height"},           {26, 2, "planes"},
                                      {28, 2, "bits per pixel"},   {30, 4, "compression"},
                                      {34, 4, "image size"},       {46, 4, "colours used"},
                                      {50, 4, "important colours"}};

// The fmt chunk's fields, from its body.
constexpr LayoutField kWavFormatFields[] = {{0, 2, "format"},           {2, 2, "channels"},
                                            {4, 4, "sample rate"},      {8, 4, "bytes per second"},
                                            {12, 2, "block alignment"}, {14, 2, "bits per sample"}};

// Walks the chunks from one size field to the next and offers each size, plus the contents of a
// "fmt " chunk. The 64-chunk limit bounds the work and the number of fields on a file full of tiny
// chunks.
void wavFields(std::span<const uint8_t> b, FieldList& f) {
  f.add(4, 4, "RIFF size");
  // The chunks start after the RIFF id, the RIFF size and the WAVE id, four bytes each.
  size_t p = 12;
  for (int chunks = 0; chunks < 64 && within(p, 8, b.size()); ++chunks) {
    const std::string id(b.begin() + static_cast<std::ptrdiff_t>(p),
                         b.begin() + static_cast<std::ptrdiff_t>(p + 4));
    const uint64_t size = le(b, p + 4, 4);
    f.add(p + 4, 4, "'" + id + "' chunk size");
    if (id == "fmt ") {
      f.add(p + 8, kWavFormatFields, "WAV ");
      // The extension size follows the 16 bytes of basic fields, at p + 8 + 16. A body shorter
      // than 18 bytes has no room for it, and those bytes would belong to the next chunk.
      if (size >= 18) f.add(p + 24, 2, "WAV extension size");
    }
    // Chunks are padded to an even length, and the padding is not counted in the size: a body of 5
    // bytes puts the next chunk at p + 8 + 5 + 1.
    const uint64_t next = p + 8 + size + (size & 1);
    // A chunk that claims more than the file holds ends the walk; its own size field has been
    // offered by then.
    if (next <= p || next > b.size()) break;
    p = static_cast<size_t>(next);
  }
}

constexpr LayoutField kPlvFields[] = {{7, 1, "game version"}, {8, 1, "format version"},
                                      {9, 1, "level number"}, {10, 4, "pair count"},
                                      {14, 4, "level size"},  {18, 1, "checksum byte"}};

void plvFields(std::span<const uint8_t> b, FieldList& f) {
  f.add(0, kPlvFields, "PLV ");
  // The level data starts at 19, after the checksum byte, and the user data size follows it: a
  // level size of 2305 puts it at 2324. The size field must lie within the file before le may read
  // it.
  if (within(14, 4, b.size())) f.add(19 + le(b, 14, 4), 4, "PLV user data size");
}

// The IHDR chunk's fields, from its body.
constexpr LayoutField kPngHeaderFields[] = {
    {0, 4, "width", true},  {4, 4, "height", true}, {8, 1, "bit depth"}, {9, 1, "colour type"},
    {10, 1, "compression"}, {11, 1, "filter"},      {12, 1, "interlace"}};

// Here the length stands before the type, numbers are big-endian, and there is no padding, unlike
// in wavFields. The walk starts after the 8-byte signature.
void pngFields(std::span<const uint8_t> b, FieldList& f) {
  size_t p = 8;
  for (int chunks = 0; chunks < 64 && within(p, 8, b.size()); ++chunks) {
    const std::string type(b.begin() + static_cast<std::ptrdiff_t>(p + 4),
                           b.begin() + static_cast<std::ptrdiff_t>(p + 8));
    const uint64_t length = be(b, p, 4);
    f.add(p, 4, "PNG " + type + " length", true);
    if (type == "IHDR") f.add(p + 8, kPngHeaderFields, "PNG ");
    // The 12 bytes are length, type and CRC, which the length does not count. An IHDR at 8 with
    // its 13-byte body leads to 8 + 12 + 13 = 33.
    const uint64_t next = p + 12 + length;
    if (next <= p || next > b.size()) break;
    p = static_cast<size_t>(next);
  }
}

std::vector<Field> headerFields(FileKind kind, std::span<const uint8_t> bytes) {
  FieldList f(bytes.size());
  switch (kind) {
    case FileKind::Pop1Archive:
      archiveFields(false, bytes, f);
      break;
    case FileKind::Pop2Archive:
      archiveFields(true, bytes, f);
      break;
    case FileKind::Bmp:
      f.add(0, kBmpFields, "BMP ");
      break;
    case FileKind::Wav:
      wavFields(bytes, f);
      break;
    case FileKind::Plv:
      plvFields(bytes, f);
      break;
    case FileKind::Png:
      pngFields(bytes, f);
      break;
    // Kinds without a layout give an empty list, which makes setField choose a place of its own.
    default:
      break;
  }
  return f.take();
}

// The CRC-32 that PNG uses, computed bit by bit without a table: it starts from all ones and
// inverts the result.
uint32_t crc32(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied just for a set bit, without a branch.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Makes the CRC of every chunk that lies whole within the file right, so
// that a decoder gets past its checks to the damaged content.
void repairPngCrcs(Bytes& b) {
  size_t p = 8;
  // 12 bytes are the smallest whole chunk, one with an empty body.
  for (int chunks = 0; chunks < 64 && within(p, 12, b.size()); ++chunks) {
    const uint64_t length = be(b, p, 4);
    // The body and the CRC after it must both fit. The lengths may have been mutated, so the
    // repair follows them as they now stand and stops at the first chunk that does not fit.
    if (!within(p + 8, length + 4, b.size())) break;
    // The CRC covers the type and the body but not the length, hence the start at p + 4 and the 4
    // extra bytes.
    const uint32_t crc = crc32(std::span<const uint8_t>(b).subspan(p + 4, static_cast<size_t>(length) + 4));
    writeField(b, Field{static_cast<size_t>(p + 8 + length), 4, true, ""}, crc);
    p += 12 + static_cast<size_t>(length);
  }
}

std::string hex(uint64_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The loop body runs at least once so that 0 gives "0x0". Digits come out lowest first, so each
  // is put in front: 0x1F adds F, then 1.
  do {
    out.insert(out.begin(), digits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return "0x" + out;
}

// ---------------------------------------------------------------------------
// The mutations. Each changes `bytes` and says what it did; one that finds
// nothing to work on (an empty file, a text without numbers) does another.

struct Mutator {
  // The references belong to the caller of mutate. A Mutator lives for one such call, and each
  // mutation sees the bytes as the one before left them.
  Rng& rng;
  FileKind kind;
  Bytes& bytes;
  const std::vector<std::string>& hostile;
  // Set once hostilePath has replaced a path; an attempt that fell back to another mutation leaves
  // it false.
  bool hostileUsed = false;

  std::string flipBits() {
    // An empty file has no position to draw, while extend works on any size.
    if (bytes.empty()) return extend();
    const size_t n = 1 + rng.below(8);
    std::string what = "flipped bits at";
    for (size_t i = 0; i < n; ++i) {
      // Relies on below(n) staying under n, as the other draws do. The same bit may come up twice,
      // and then the second flip undoes the first.
      const size_t at = rng.below(bytes.size());
      const unsigned bit = static_cast<unsigned>(rng.below(8));
      bytes[at] ^= static_cast<uint8_t>(1u << bit);
      what += " " + std::to_string(at) + "." + std::to_string(bit);
    }
    return what;
  }

  std::string boundaryBytes() {
    if (bytes.empty()) return extend();
    // The lowest and highest values of a byte, read as unsigned and as signed.
    static constexpr std::array<uint8_t, 4> kValues = {0x00, 0x7F, 0x80, 0xFF};
    const size_t n = 1 + rng.below(4);
    std::string what = "set bytes";
    for (size_t i = 0; i < n; ++i) {
      const size_t at = rng.below(bytes.size());
      bytes[at] = kValues[rng.below(kValues.size())];
      what += " " + std::to_string(at) + "=" + hex(bytes[at]);
    }
    return what;
  }

  std::string truncate() {
    if (bytes.empty()) return extend();
    // Half of the cuts fall anywhere, the others take 1 to 16 bytes off the end, which hits
    // trailing data. At least one byte goes: from 100 bytes the second form leaves 84 to 99.
    const size_t size = rng.percent(50) ? rng.below(bytes.size())
                                        : bytes.size() - 1 - rng.below(std::min<size_t>(bytes.size(), 16));
    const std::string what =
        "cut from " + std::to_string(bytes.size()) + " to " + std::to_string(size) + " bytes";
    bytes.resize(size);
    return what;
  }

  std::string extend() {
    const size_t n = 1 + rng.below(256);
    // Drawn once, so all added bytes are of one style. The numbers must match the order of
    // kStyles.
    const size_t style = rng.below(4);
    static const char* const kStyles[] = {"random bytes", "zero bytes", "0xFF bytes", "a copy of the start"};
    const size_t oldSize = bytes.size();
    for (size_t i = 0; i < n; ++i) {
      switch (style) {
        case 0:
          bytes.push_back(static_cast<uint8_t>(rng.next()));
          break;
        case 1:
          bytes.push_back(0);
          break;
        case 2:
          bytes.push_back(0xFF);
          break;
        default:
          // oldSize was taken before the loop, so the original contents repeat: "abc" with n = 7
          // adds "abcabca". The test for 0 avoids a division by zero on an empty file.
          bytes.push_back(oldSize == 0 ? 0 : bytes[i % oldSize]);
          break;
      }
    }
    return "added " + std::to_string(n) + " " + kStyles[style];
  }

  std::string duplicateChunk() {
    if (bytes.empty()) return extend();
    const size_t length = 1 + rng.below(std::min<size_t>(bytes.size(), 512));
    // The + 1 lets the chunk end exactly at the end of the file; when length equals the file size,
    // 0 is the one choice.
    const size_t from = rng.below(bytes.size() - length + 1);
    // May equal the file size, which appends the chunk, or fall inside the range being copied.
    const size_t to = rng.below(bytes.size() + 1);
    // A copy is needed because insert must not be given iterators into the vector it is changing.
    const Bytes chunk(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(to), chunk.begin(), chunk.end());
    return "repeated " + std::to_string(length) + " bytes from " + std::to_string(from) + " at " +
           std::to_string(to);
  }

  std::string removeChunk() {
    if (bytes.empty()) return extend();
    // A file of up to 512 bytes can be removed entirely; a later mutation in the same call then
    // finds it empty.
    const size_t length = 1 + rng.below(std::min<size_t>(bytes.size(), 512));
    const size_t from = rng.below(bytes.size() - length + 1);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
    return "removed " + std::to_string(length) + " bytes at " + std::to_string(from);
  }

  std::string setField() {
    // Read anew from the current bytes, since an earlier mutation may have moved or cut the
    // fields.
    std::vector<Field> fields = headerFields(kind, bytes);
    if (fields.empty()) {
      // A field at the start of a file of no known layout.
      static constexpr std::array<int, 3> kWidths = {1, 2, 4};
      const int width = kWidths[rng.below(kWidths.size())];
      if (bytes.size() < static_cast<size_t>(width)) return flipBits();
      // Keeps the field whole and within the first 64 bytes: with 10 bytes and width 4 the span is
      // 7, so it starts at 0 to 6.
      const size_t span = std::min<size_t>(bytes.size(), 64) - static_cast<size_t>(width) + 1;
      fields.push_back({rng.below(span), width, false, ""});
      fields.back().name = std::to_string(width) + " bytes at " + std::to_string(fields.back().at);
    }
    const Field& f = rng.pick(fields);
    // The largest value of the field's width, 0xFF for one byte. Widths stay at 4 or below, so the
    // shift is well under 64.
    const uint64_t max = (uint64_t{1} << (8 * f.width)) - 1;
    const uint64_t old = readField(bytes, f);
    const uint64_t size = bytes.size();
    // Limits and their neighbours, values close to the old one, and the file size, where bounds
    // checks tend to be off by one. rng.next() is drawn whichever candidate is chosen.
    const std::array<uint64_t, 13> candidates = {0,       1,       max,       max >> 1, (max >> 1) + 1,
                                                 old + 1, old - 1, size,      size - 1, size + 1,
                                                 old * 2, old / 2, rng.next()};
    // The mask makes every candidate fit: old - 1 on a two-byte 0 wraps and becomes 0xFFFF, and a
    // size of 70000 becomes 4464. The result can equal the old value.
    const uint64_t value = candidates[rng.below(candidates.size())] & max;
    writeField(bytes, f, value);
    return "set " + f.name + " from " + hex(old) + " to " + hex(value);
  }

  // Text files.
  std::string replaceNumber() {
    // Mostly values at or just past the limits of 8, 16 and 32 bits, one too long for 64 bits, and
    // notations a number parser may treat differently.
    static const char* const kNumbers[] = {"0",
                                           "-1",
                                           "1",
                                           "255",
                                           "256",
                                           "257",
                                           "65535",
                                           "65536",
                                           "2147483647",
                                           "2147483648",
                                           "4294967296",
                                           "-2147483649",
                                           "99999999999999999999",
                                           "",
                                           "0x10",
                                           "1e9"};
    std::vector<std::pair<size_t, size_t>> runs;  // (start, length) of each number
    for (size_t i = 0; i < bytes.size();) {
      if (!std::isdigit(bytes[i])) {
        ++i;
        continue;
      }
      // A minus sign directly before the digits counts as part of the number, so "-12" is one run
      // of length 3 and is replaced whole.
      size_t start = i > 0 && bytes[i - 1] == '-' ? i - 1 : i;
      while (i < bytes.size() && std::isdigit(bytes[i])) ++i;
      runs.emplace_back(start, i - start);
    }
    if (runs.empty()) return flipBits();
    const auto [start, length] = rng.pick(runs);
    const std::string number = kNumbers[rng.below(std::size(kNumbers))];
    // Copied before the erase, for the description. The erase and insert are separate because the
    // new number may have another length; start stays valid between them.
    const std::string old(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                          bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(start), number.begin(), number.end());
    return "replaced the number " + old + " at " + std::to_string(start) + " by \"" + number + "\"";
  }

  std::string dropOrRepeatLine() {
    std::vector<size_t> starts = {0};
    // Records the start of the line after each newline except one that ends the file, so "a\nb\n"
    // gives 0 and 2. Writing i + 1 < size rather than i < size - 1 avoids the wrap on an empty
    // file.
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
      if (bytes[i] == '\n') starts.push_back(i + 1);
    if (bytes.empty() || starts.size() < 2) return flipBits();
    const size_t line = rng.below(starts.size());
    const size_t from = starts[line];
    // A line includes its newline, so dropping it leaves no blank line behind.
    const size_t to = line + 1 < starts.size() ? starts[line + 1] : bytes.size();
    if (rng.percent(50)) {
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                  bytes.begin() + static_cast<std::ptrdiff_t>(to));
      return "dropped line " + std::to_string(line + 1);
    }
    const Bytes copy(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(to));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(to), copy.begin(), copy.end());
    return "repeated line " + std::to_string(line + 1);
  }

  // One path attribute of an XML, once per file: several of them could add
  // up to a climb past the scratch tree.
  std::string hostilePath() {
    if (hostileUsed || hostile.empty()) return replaceNumber();
    static const std::string kAttribute = "path=\"";
    std::vector<size_t> values;
    // A copy from before the edit: the search runs on it, and the description still needs the old
    // path after bytes has changed.
    const std::string text(bytes.begin(), bytes.end());
    for (size_t at = text.find(kAttribute); at != std::string::npos; at = text.find(kAttribute, at + 1))
      values.push_back(at + kAttribute.size());
    if (values.empty()) return replaceNumber();
    const size_t start = rng.pick(values);
    // The value ends before its closing quote, so both quotes stay. A file cut off inside the
    // value has none, and a number is replaced instead.
    const size_t end = text.find('"', start);
    if (end == std::string::npos) return replaceNumber();
    const std::string path = rng.pick(hostile);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                bytes.begin() + static_cast<std::ptrdiff_t>(end));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(start), path.begin(), path.end());
    hostileUsed = true;
    return "replaced the path \"" + text.substr(start, end - start) + "\" by \"" + path + "\"";
  }
};

// A mutation and its share of the draws, relative to the sum of the weights in its table.
struct Weighted {
  unsigned weight;
  std::string (Mutator::*apply)();
};

}  // namespace

Rng::Rng(uint64_t seed, uint64_t run) {
  // seed_seq uses 32 bits of each element, so both numbers are split into halves to let all their
  // bits count. The same seed and run give the same engine state, which makes a run repeatable.
  std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                    static_cast<uint32_t>(run), static_cast<uint32_t>(run >> 32)};
  engine_.seed(seq);
}

// Contents are tried before the name, and the first match wins: a file named x.wav that starts
// with "BM" is a Bmp. The archive kinds are not told apart here; an archive without a matching
// start or ending comes back as Other.
FileKind kindOfFile(const std::string& name, std::span<const uint8_t> bytes) {
  auto startsWith = [&](std::string_view magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  // Ignores case by lowering the characters of the name alone, so the endings passed in must be
  // lower case.
  auto endsWith = [&](std::string_view tail) {
    if (name.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), name.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  };
  if (startsWith("BM")) return FileKind::Bmp;
  if (startsWith("\x89PNG")) return FileKind::Png;
  if (startsWith("JASC-PAL")) return FileKind::Jasc;
  if (endsWith(".wav")) return FileKind::Wav;
  if (endsWith(".plv")) return FileKind::Plv;
  if (endsWith(".xml")) return FileKind::Xml;
  return FileKind::Other;
}

// hostilePath puts these between the quotes of an attribute exactly as written, without XML
// escaping, so each must be spelled as it should stand in the file.
std::vector<std::string> hostilePaths() {
  const std::string outside = kOutsidePlaceholder;
  return {"../escape.bin", "../../escape.bin", "../../../escape.bin", "../../../outside/escape.bin", "..",
          "../", "sub/../../../escape.bin", "./../../escape.bin", "a/./../../../escape.bin",
          // A backslash in an XML value escapes the next character, so
          // these read as names without separators ("......escape.bin") ...
          "..\\..\\..\\escape.bin", "sub\\..\\..\\escape.bin",
          // ... and these as separators written with a backslash.
          "..\\\\..\\\\..\\\\escape.bin", "sub\\\\..\\\\..\\\\..\\\\outside\\\\escape.bin", "", ".", "/",
          outside + "/absolute-escape.bin", outside + "//absolute-escape2.bin",
          outside + "/../outside/absolute-escape3.bin"};
}

// Applies one to three mutations, drawn by weight from the table for the kind, and returns their
// descriptions in the order they were made. Tables are chosen by kind alone, so binary mutations
// such as setField do not come up for Xml or Jasc files.
std::vector<std::string> mutate(Rng& rng, FileKind kind, Bytes& bytes,
                                const std::vector<std::string>& hostile) {
  static const std::vector<Weighted> kBinary = {{20, &Mutator::flipBits},       {12, &Mutator::boundaryBytes},
                                                {12, &Mutator::truncate},       {8, &Mutator::extend},
                                                {10, &Mutator::duplicateChunk}, {10, &Mutator::removeChunk},
                                                {28, &Mutator::setField}};
  static const std::vector<Weighted> kText = {
      {10, &Mutator::flipBits},      {6, &Mutator::boundaryBytes},    {10, &Mutator::truncate},
      {4, &Mutator::extend},         {8, &Mutator::duplicateChunk},   {8, &Mutator::removeChunk},
      {24, &Mutator::replaceNumber}, {14, &Mutator::dropOrRepeatLine}};
  // Copies kText, which must therefore be defined before it.
  static const std::vector<Weighted> kXml = [] {
    std::vector<Weighted> ops = kText;
    ops.push_back({16, &Mutator::hostilePath});
    return ops;
  }();
  const std::vector<Weighted>& ops = kind == FileKind::Xml ? kXml : kind == FileKind::Jasc ? kText : kBinary;
  unsigned total = 0;
  // Summed from the table, so weights can be changed freely: kText adds up to 84, the other two to
  // 100.
  for (const Weighted& op : ops) total += op.weight;

  Mutator m{rng, kind, bytes, hostile};
  std::vector<std::string> done;
  const size_t count = 1 + rng.below(3);
  for (size_t i = 0; i < count; ++i) {
    size_t roll = rng.below(total);
    for (const Weighted& op : ops) {
      // Takes the weights off the roll until it falls within one. In kBinary a roll of 35 passes
      // flipBits (15 left) and boundaryBytes (3 left) and lands on truncate.
      if (roll < op.weight) {
        done.push_back((m.*op.apply)());
        break;
      }
      roll -= op.weight;
    }
    if (bytes.size() > kMaxFileSize) bytes.resize(kMaxFileSize);
  }
  // Comes after all mutations, since a later change would spoil the CRCs again. The remaining runs
  // keep whatever CRCs the mutations left, so that a decoder's own checks are exercised too.
  if (kind == FileKind::Png && rng.percent(70)) {
    repairPngCrcs(bytes);
    done.push_back("made the PNG chunk CRCs right");
  }
  return done;
}

}  // namespace kr::mutation
