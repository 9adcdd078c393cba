// The seed archives and their resources XML; see seed_inputs.h.
#include "mutation/seed_inputs.h"

#include <cstdio>
#include <stdexcept>

#include "dat/layout.h"
#include "objects/compress.h"
#include "objects/images.h"
#include "support/archive_builder.h"

namespace kr::mutation {
namespace {

using kr::testing::ArchiveEntry;
using Bytes = std::vector<uint8_t>;

// Yields start, start + step, start + 2 * step and so on, wrapping at 256: with start 200 and step
// 9, byte 7 is 263 - 256 = 7.
Bytes ramp(size_t n, uint8_t start, uint8_t step) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(start + step * i);
  return out;
}

// Rows of a 16-colour picture, two pixels a byte: diagonal bands with runs
// long enough for the compressors to find.
Bytes pixels16(int width, int height) {
  // Rounds up, so an odd width leaves the low half of each row's last byte zero.
  const int rowBytes = (width + 1) / 2;
  Bytes rows(static_cast<size_t>(rowBytes * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Neighbours on a diagonal share x + y and so a colour. At 16 x 12 the largest sum is 15 +
      // 11 = 26, so the colours run from 0 to 8.
      const auto colour = static_cast<uint8_t>(((x + y) / 3) % 16);
      uint8_t& b = rows[static_cast<size_t>(y * rowBytes + x / 2)];
      // An even x fills the high half of the byte and an odd x the low half, each keeping the
      // other. In row 0, pixels 2 and 3 have colours 0 and 1 and share byte 1, which becomes 0x01.
      b = static_cast<uint8_t>(x % 2 == 0 ? (b & 0x0F) | (colour << 4) : (b & 0xF0) | colour);
    }
  }
  return rows;
}

// A first-version image resource whose body is compressed with `method`
// (1 RLE rows, 2 RLE column order, 3 LZG rows, 4 LZG column order).
Bytes compressedImage(int width, int height, int bits, const Bytes& rows, int method) {
  // Rounded up to whole bytes: 16 pixels take 8 bytes at four bits and 2 at one bit. `rows` must
  // hold rowBytes * height bytes in this layout.
  const int rowBytes = (width * bits + 7) / 8;
  const Bytes columns = cmp_antiTransposeImage(rows, rowBytes, height);
  Bytes body;
  switch (method) {
    case 1:
      compressRle(rows, body);
      break;
    case 2:
      compressRle(columns, body);
      break;
    case 3:
      compressLzg(rows, body, false);
      break;
    case 4:
      compressLzg(columns, body, true);
      break;
    default:
      // Method 0 lands here and stores the rows as they are.
      body = rows;
      break;
  }
  Bytes out(kImageHeaderSize, 0);
  // The header takes the height before the width, and its info must name the method that packed
  // the body above.
  writeImageHeader(out.data(), ImageHeader{height, width, 0, imageInfo(true, bits, method)});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A 256-colour image in the second version's two-part row layout.
Bytes fullImage(int width, int height) {
  // One byte a pixel here, unlike pixels16. Each value repeats over four pixels, and the next row
  // starts 9 higher.
  Bytes pixels(static_cast<size_t>(width * height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>((x / 4 + y * 9) % 256);
  Bytes body;
  // Throwing ends the program before its first run, rather than damaging a seed that was never
  // whole.
  if (pop2compress(pixels, width, height, true, body) != 0) throw std::runtime_error("pop2compress failed");
  Bytes out(kImageHeaderSize, 0);
  writeImageHeader(out.data(), ImageHeader{height, width, 1, 0xF3});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A wave whose step grows by one every 40 samples, within 96 to 159. Sample 40 is 40 * 9 = 360,
// which leaves 40 modulo 64 and gives 136.
Bytes samples(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * (8 + i / 40)) % 64 + 96);
  return out;
}

// One entry of an archive, and how the XML describes it (no type: not at all).
struct Item {
  // Need not be unique in a second-version archive: there value 1 occurs under several indexes.
  int value;
  std::string index;
  Bytes data;
  long flags = 0;
  std::string type;  // empty: undescribed
  std::string path;  // the XML path, or the file name export generates
  std::string extra = "";
};

// Nothing is escaped, so an item's strings must hold no XML special characters. `extra` is pasted
// straight after the path's closing quote and must begin with a space.
std::string itemXml(const Item& item, int order, bool pop2) {
  std::string xml = "\t\t<item value=\"" + std::to_string(item.value) + "\"";
  // Only the second version needs the index and order here; for the first, the folder element
  // carries the index.
  if (pop2) xml += " index=\"" + item.index + "\" order=\"" + std::to_string(order) + "\"";
  // Zero flags are left out; others are written in hex, so 0x10 gives flags="0x10".
  if (item.flags != 0) {
    char flags[24];
    std::snprintf(flags, sizeof flags, "0x%lX", static_cast<unsigned long>(item.flags));
    xml += " flags=\"" + std::string(flags) + "\"";
  }
  // leadOut in mutation_runs.cpp searches for the path attribute as exact text, with one space
  // before it and double quotes, and throws when it finds none.
  xml += " type=\"" + item.type + "\" path=\"" + item.path + "\"" + item.extra;
  xml += " desc=\"" + item.type + " " + std::to_string(item.value) + "\">Resource " +
         std::to_string(item.value) + "</item>\n";
  return xml;
}

// Appends a folder to the XML and the items to seed.entries, and sets the archive's bytes. Calls
// must fall between the opening and closing resources tags.
void addArchive(SeedInputs& seed, const std::string& archive, const std::string& folder, bool pop2,
                const std::vector<Item>& items) {
  std::vector<ArchiveEntry> entries;
  // `file` must come before `path`: leadOut finds the file attribute first and looks for the path
  // from there on.
  seed.resourcesXml += "\t<folder name=\"" + folder + "\" file=\"" + archive + "\"" +
                       (pop2 ? "" : " index=\"pop1\"") + " path=\"" + folder + "\">\n";
  // The order is the position in the whole list, with undescribed items counted too.
  for (size_t order = 0; order < items.size(); ++order) {
    const Item& item = items[order];
    entries.emplace_back(item.value, item.index, item.data, item.flags);
    const bool described = !item.type.empty();
    if (described) seed.resourcesXml += itemXml(item, static_cast<int>(order), pop2);
    // makeWorld checks that the seed export wrote each of these files, so the path of an
    // undescribed item must be exactly the name export generates.
    seed.entries.push_back({archive, item.value, item.index, described,
                            described ? folder + "/" + item.path : "unknown/" + archive + "/" + item.path});
  }
  seed.resourcesXml += "\t</folder>\n";
  (pop2 ? seed.pop2 : seed.pop1) =
      pop2 ? testing::buildPop2Archive(entries) : testing::buildPop1Archive(entries);
}

}  // namespace

// Uses no randomness: a replay by seed and run number relies on getting the same inputs each time.
SeedInputs makeSeedInputs() {
  SeedInputs seed;
  seed.resourcesXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<resources>\n";
  const Bytes rows = pixels16(16, 12);
  const Bytes mono = {0xF0, 0x0F, 0xAA, 0x55, 0xFF, 0x00, 0x81, 0x7E};  // 16 x 4 at one bit
  const uint8_t speaker[] = {10, 20, 30, 40, 50, 60};
  // Runs pick entries by their position, so adding, removing or reordering items changes which
  // case a given seed and run number make.
  const std::vector<Item> pop1 = {
      {750, "pop1", testing::pop1PaletteResource(), 0, "palette-pop1-4bits", "main.pal"},
      {751, "pop1", compressedImage(16, 12, 4, rows, 0), 0, "image", "raw.bmp", " palette=\"750\""},
      {752, "pop1", compressedImage(16, 12, 4, rows, 1), 0, "image", "rle.bmp", " palette=\"750\""},
      {753, "pop1", compressedImage(16, 12, 4, rows, 2), 0, "image", "rle-columns.png", " palette=\"750\""},
      {754, "pop1", compressedImage(16, 12, 4, rows, 3), 0, "image", "lzg.bmp", " palette=\"750\""},
      {755, "pop1", compressedImage(16, 12, 4, rows, 4), 0, "", "image001.bmp"},
      {756, "pop1", compressedImage(16, 4, 1, mono, 1), 0, "image-mono", "mono.bmp"},
      {1, "pop1", testing::levelResource(), 0, "level", "level.plv", " number=\"1\""},
      {800, "pop1", testing::digitalSoundResource(11000, samples(301)), 0, "wave", "sound.wav"},
      {801, "pop1", testing::midiResource(), 0, "mini", "music.mid"},
      {802, "pop1", testing::pcSpeakerResource(speaker), 0, "pcspeaker", "beep.pcs"},
      {803, "pop1", testing::digitalSoundResource(8000, samples(420)), 0, "", "wave001.wav"},
      {900, "pop1", ramp(40, 1, 3), 0, "binary", "data.bin"},
      {901, "pop1", {'n', 'o', 't', 'e', '\n'}, 0, "text", "note.txt"},
      {902, "pop1", ramp(36, 0, 1), 0, "palette-pop1-guards", "guards.pal"},
      {903, "pop1", ramp(6, 10, 7), 0, "palette-mono", "mono.pal"},
      {904, "pop1", ramp(33, 200, 9), 0, "", "binary001.bin"},
  };
  addArchive(seed, "POP1.DAT", "pop1", false, pop1);

  Bytes level2(12025);
  // Repeats only every 251 bytes, because 13 and 251 share no factor.
  for (size_t i = 0; i < level2.size(); ++i) level2[i] = static_cast<uint8_t>((i * 13) % 251);
  // An image's paletteorder is the position of its palette in this list: 0 for main.pal, 1 for
  // p4.pal. Putting an item before them means changing those attributes too.
  const std::vector<Item> pop2 = {
      {1, "pals", testing::pop2PaletteResource(320), 0, "palette-pop2-320cols", "main.pal"},
      {1, "shpl", ramp(48, 0, 1), 0, "palette-pop2-4bits", "p4.pal"},
      {100, "shap", fullImage(32, 20), 0x10, "image-full", "full.png",
       " palette=\"1\" paletteindex=\"pals\" paletteorder=\"0\""},
      {101, "shap", fullImage(20, 12), 0x10, "", "image-full001.bmp"},
      {102, "shap", compressedImage(16, 12, 4, rows, 3), 0, "image", "small.bmp",
       " palette=\"1\" paletteindex=\"shpl\" paletteorder=\"1\""},
      {3, "lvl", level2, 0, "level", "level.plv"},
      {2, "snd", testing::digitalSoundResource(11025, samples(500)), 0, "wave", "sound.wav"},
      {1, "mid", testing::midiResource(), 0, "mini", "music.mid"},
      {4, "snd", testing::pcSpeakerResource(speaker), 0, "pcspeaker", "beep.pcs"},
      {1, "scr", ramp(40, 3, 5), 1, "binary", "screen.bin"},
      {5, "txt4", ramp(25, 7, 11), 0, "", "binary001.bin"},
  };
  addArchive(seed, "POP2.DAT", "pop2", true, pop2);
  seed.resourcesXml += "</resources>\n";
  return seed;
}

}  // namespace kr::mutation
