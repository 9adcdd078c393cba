// Test support: DAT archives and resource payloads built in code. The bytes
// are laid out here directly (see the archive format in src/dat/dat.cpp):
//
//   indexOffset u32 | indexSize u16 | (checksum u8 | data)* | index
//
// first-version index:  N u16, then N x (value u16 | offset u32 | size u16)
// second-version index: S u16, S x (stored name[4] | position u16), then per
//                       section n u16, n x (value u16 | offset u32 | size u16 |
//                       flags, 3 bytes most significant first)
#include "support/archive_builder.h"

#include <algorithm>
#include <map>

#include "dat/layout.h"
#include "objects/images.h"

#include "common/coding.h"

namespace kr::testing {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) { appendU16(out, static_cast<uint16_t>(v)); }
void put32(std::vector<uint8_t>& out, uint32_t v) { appendU32(out, v); }

void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

void set16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

struct Placed {
  uint32_t offset;
  uint16_t size;
};

// Header room and every record; the header is filled in by finish().
std::vector<uint8_t> storeRecords(const std::vector<ArchiveEntry>& entries, std::vector<Placed>& placed) {
  std::vector<uint8_t> out(6, 0);
  for (const ArchiveEntry& e : entries) {
    const auto offset = static_cast<uint32_t>(out.size());
    out.push_back(e.checksum ? *e.checksum : checksumOf(e.data));
    out.insert(out.end(), e.data.begin(), e.data.end());
    placed.push_back({e.offset ? *e.offset : offset, e.size ? *e.size : static_cast<uint16_t>(e.data.size())});
  }
  return out;
}

void finish(std::vector<uint8_t>& out, const std::vector<uint8_t>& index) {
  set32(out, 0, static_cast<uint32_t>(out.size()));
  set16(out, 4, static_cast<uint32_t>(index.size()));
  out.insert(out.end(), index.begin(), index.end());
}

// Reversed, uppercased, zero-padded: "scr" is 'R','C','S',0.
void putStoredName(std::vector<uint8_t>& out, const std::string& name) {
  std::string n = name.substr(0, 4);
  std::reverse(n.begin(), n.end());
  for (size_t i = 0; i < 4; ++i) {
    char c = i < n.size() ? n[i] : '\0';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back(static_cast<uint8_t>(c));
  }
}

}  // namespace

uint8_t checksumOf(std::span<const uint8_t> data) {
  uint8_t sum = 0;
  for (uint8_t b : data) sum = static_cast<uint8_t>(sum + b);
  return static_cast<uint8_t>(~sum);
}

std::vector<uint8_t> buildPop1Archive(const std::vector<ArchiveEntry>& entries) {
  std::vector<Placed> placed;
  std::vector<uint8_t> out = storeRecords(entries, placed);
  std::vector<uint8_t> index;
  put16(index, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    put16(index, static_cast<uint32_t>(entries[i].value));
    put32(index, placed[i].offset);
    put16(index, placed[i].size);
  }
  finish(out, index);
  return out;
}

std::vector<uint8_t> buildPop2Archive(const std::vector<ArchiveEntry>& entries) {
  std::vector<Placed> placed;
  std::vector<uint8_t> out = storeRecords(entries, placed);
  std::map<std::string, std::vector<size_t>> sections;
  for (size_t i = 0; i < entries.size(); ++i) sections[entries[i].index.substr(0, 4)].push_back(i);

  std::vector<uint8_t> index;
  put16(index, static_cast<uint32_t>(sections.size()));
  size_t position = 2 + 6 * sections.size();
  for (auto& [name, members] : sections) {
    std::stable_sort(members.begin(), members.end(),
                     [&](size_t a, size_t b) { return entries[a].value < entries[b].value; });
    putStoredName(index, name);
    put16(index, static_cast<uint32_t>(position));
    position += 2 + 11 * members.size();
  }
  for (const auto& [name, members] : sections) {
    put16(index, static_cast<uint32_t>(members.size()));
    for (size_t i : members) {
      put16(index, static_cast<uint32_t>(entries[i].value));
      put32(index, placed[i].offset);
      put16(index, placed[i].size);
      index.push_back(static_cast<uint8_t>((entries[i].flags >> 16) & 0xFF));
      index.push_back(static_cast<uint8_t>((entries[i].flags >> 8) & 0xFF));
      index.push_back(static_cast<uint8_t>(entries[i].flags & 0xFF));
    }
  }
  finish(out, index);
  return out;
}

std::vector<uint8_t> imageResource(int width, int height, int bitsPerPixel, std::span<const uint8_t> body) {
  std::vector<uint8_t> out(kImageHeaderSize, 0);
  writeImageHeader(out.data(),
                   ImageHeader{height, width, bitsPerPixel == 8 ? 1 : 0, imageInfo(true, bitsPerPixel, 0)});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> image16Resource(int width, int height, uint8_t colour) {
  const int rowBytes = (width + 1) / 2;
  std::vector<uint8_t> body(static_cast<size_t>(rowBytes * height),
                            static_cast<uint8_t>(((colour & 15) << 4) | (colour & 15)));
  return imageResource(width, height, 4, body);
}

std::vector<uint8_t> image256Resource(int width, int height, std::span<const uint8_t> pixels) {
  std::vector<uint8_t> body;
  if (pop2compress(pixels, width, height, false, body) != 0) return {};
  std::vector<uint8_t> out(kImageHeaderSize, 0);
  writeImageHeader(out.data(), ImageHeader{height, width, 1, 0xF3});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> pop1PaletteResource() {
  std::vector<uint8_t> out(100, 0);
  out[3] = 16;
  // A grey ramp from black: like the game's palettes it starts with black,
  // which keeps bytes 4 and 5 from looking like a 16-colour image header.
  for (int c = 0; c < 16; ++c) {
    const auto level = static_cast<uint8_t>(c * 4 + c / 4);
    out[4 + 3 * c] = level;
    out[5 + 3 * c] = level;
    out[6 + 3 * c] = level;
  }
  return out;
}

std::vector<uint8_t> pop2PaletteResource(int colours) {
  std::vector<uint8_t> out(static_cast<size_t>(colours) * 3);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>((i * 7) % 64);
  return out;
}

std::vector<uint8_t> digitalSoundResource(uint16_t rate, std::span<const uint8_t> samples) {
  std::vector<uint8_t> out{1};
  put16(out, rate);
  put32(out, static_cast<uint32_t>(samples.size()));
  out.push_back(8);
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

std::vector<uint8_t> waveResource(std::span<const uint8_t> samples) {
  std::vector<uint8_t> out{1};
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

std::vector<uint8_t> midiResource() {
  // Kind byte, then a format-0 file with one track holding end-of-track.
  return {2,    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
          'M', 'T', 'r', 'k', 0,   0, 0, 4, 0, 0xFF, 0x2F, 0};
}

std::vector<uint8_t> pcSpeakerResource(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out{0};
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

std::vector<uint8_t> levelResource() {
  std::vector<uint8_t> out(2305, 0);
  for (size_t i = 0; i < 1697; ++i) out[i] = static_cast<uint8_t>(i % 30);
  // Bytes 1697, 1699 and 1701 keep a zero low nibble, as levels do.
  out[1697] = 0x10;
  out[1699] = 0x20;
  out[1701] = 0x00;
  return out;
}

}  // namespace kr::testing
