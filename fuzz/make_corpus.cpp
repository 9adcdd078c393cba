// Writes the seed corpora of the fuzz targets, one directory per target,
// from the same builders the tests use. Usage: make_corpus DIRECTORY
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dat/reslist.h"
#include "formats/bmp.h"
#include "formats/pal.h"
#include "formats/plv.h"
#include "formats/png.h"
#include "formats/wav.h"
#include "objects/compress.h"
#include "support/archive_builder.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/pictures.h"
#include "support/wav_files.h"

namespace {

using kr::testing::ArchiveEntry;
using kr::testing::Bytes;
using kr::testing::text;

// Builds each seed in memory with an encoder, a test builder or a literal, puts a selector byte in
// front where the target reads one, and writes it to root/target/name. The selectors must agree
// with the switch or type table of the target, or a seed reaches the wrong decoder. main sets this
// string before the first call of seed, which builds its paths from it.
std::string root;

// The result of mkdir is not looked at, because the directory already exists from the second seed
// of a target on. mkdir makes one level only, so root has to exist first.
void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::string dir = root + "/" + target;
  mkdir(dir.c_str(), 0777);
  kr::testing::writeFile(dir + "/" + name, bytes);
}

// The selectors used are smaller than the target's modulus, so data[0] % 4 or % 3 gives them back
// unchanged. The braces make a vector of one byte; parentheses would make that many zero bytes.
Bytes withSelector(uint8_t selector, const Bytes& bytes) {
  Bytes out{selector};
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// Mixes runs with changing bytes, so that a compressor meets both: of every 35 bytes the first 7
// hold their own index and the other 28 hold 3. Bytes 35 to 41 are 35 to 41, and byte 280 wraps to
// 24.
Bytes pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i / 7) % 5 == 0 ? i : 3);
  return bytes;
}

// The bytes a real encoder makes.
template <class Encode>
Bytes encoded(Encode encode) {
  // Lets an encoder that fills an output vector be used inside an expression, as an argument of
  // withSelector or seed.
  Bytes bytes;
  encode(bytes);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIRECTORY\n");
    return 2;
  }
  root = argv[1];
  // Must come before the first seed, which makes only the directory below this one. The parent of
  // root has to exist already.
  mkdir(root.c_str(), 0777);

  const Bytes samples = pattern(300);
  const Bytes pixels = pattern(20 * 8);  // 40 x 8 at 4 bits

  // Archives of both versions holding every kind of resource.
  std::vector<ArchiveEntry> pop1 = {
      {750, "pop1", kr::testing::pop1PaletteResource()},
      {1, "pop1", kr::testing::image16Resource(40, 8, 3)},
      {2, "pop1", kr::testing::imageResource(16, 4, 1, Bytes(8, 0x5A))},
      {3, "pop1", kr::testing::waveResource(samples)},
      {8, "pop1", kr::testing::digitalSoundResource(11000, pattern(301))},
      {4, "pop1", kr::testing::midiResource()},
      {5, "pop1", kr::testing::pcSpeakerResource(Bytes(12, 1))},
      {6, "pop1", kr::testing::levelResource()},
      {7, "pop1", text("binary data")},
  };
  seed("fuzz_archive", "pop1.dat", kr::testing::buildPop1Archive(pop1));
  std::vector<ArchiveEntry> pop2 = {
      {1, "pals", kr::testing::pop2PaletteResource(320)},
      {2, "shap", kr::testing::imageResource(8, 4, 8, Bytes(32, 7)), 0x123456},
      {3, "scr", kr::testing::image16Resource(20, 5, 1)},
      {4, "snd", kr::testing::waveResource(samples)},
  };
  seed("fuzz_archive", "pop2.dat", kr::testing::buildPop2Archive(pop2));

  // Exchange files.
  const Bytes grey16 = [] {
    Bytes colours;
    // Three equal bytes make a grey; the levels run 0, 16, ... 240, which gives 48 bytes for 16
    // colours.
    for (int i = 0; i < 16; ++i) colours.insert(colours.end(), 3, static_cast<uint8_t>(i * 16));
    return colours;
  }();
  // A row of 40 pixels at 4 bits takes 20 bytes, the row size passed after the colours.
  seed("fuzz_formats", "bmp",
       withSelector(0, encoded([&](Bytes& out) { kr::encodeBmp(pixels, 40, 8, 4, 16, grey16, 20, out); })));
  seed("fuzz_formats", "pal", withSelector(1, encoded([&](Bytes& out) { kr::encodePal(16, grey16, out); })));
  // The BMP and PNG forms other programs save.
  {
    Bytes indexes(40 * 8);
    // One byte per pixel here, in runs of five equal indexes that give a run-length encoder
    // something to pack. A row of 40 holds eight runs: the first row uses colours 0 to 7, the
    // second 8 to 15, and then they repeat.
    for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<uint8_t>((i / 5) % 16);
    Bytes rgb;
    // Looks each index up in the palette, so the RGB seeds show the same picture: index 5 reads
    // bytes 15 to 17, all 80. The result has 3 * 320 = 960 bytes.
    for (uint8_t i : indexes) rgb.insert(rgb.end(), {grey16[3 * i], grey16[3 * i + 1], grey16[3 * i + 2]});
    seed("fuzz_formats", "bmp-rle8", withSelector(0, kr::testing::bmp8(40, 8, indexes, grey16, true)));
    seed("fuzz_formats", "bmp-8", withSelector(0, kr::testing::bmp8(40, 8, indexes, grey16, false)));
    seed("fuzz_formats", "bmp-24", withSelector(0, kr::testing::bmp24(40, 8, rgb)));
    seed("fuzz_formats", "png-indexed",
         withSelector(3, encoded([&](Bytes& out) { kr::encodePng(pixels, 40, 8, 4, 16, grey16, 20, out); })));
    seed("fuzz_formats", "png-rgb", withSelector(3, kr::testing::pngRgb(40, 8, rgb)));
  }
  seed("fuzz_formats", "wav",
       withSelector(2, encoded([&](Bytes& out) { kr::encodeWav(samples, 11000, out); })));
  // RIFF pads a chunk of odd length to an even one, so 301 one-byte samples reach a case that the
  // 300 of the seed above do not.
  const Bytes oddSamples = pattern(301);
  seed("fuzz_formats", "wav-chunks", withSelector(2, kr::testing::editorWav(8200, oddSamples)));
  seed("fuzz_formats", "wav-unpadded", withSelector(2, kr::testing::pythonWav(11025, oddSamples)));
  kr::PlvLevel level;
  Bytes levelBytes = kr::testing::levelResource();
  level.data = levelBytes;
  level.levelNumber = 3;
  level.fileName = "level.plv";
  // No selector here, since fuzz_plv passes its whole input to decodePlv.
  seed("fuzz_plv", "level", encoded([&](Bytes& out) { kr::encodePlv(level, out); }));

  // Streams and images.
  Bytes rle, lzg;
  kr::compressRle(pixels, rle);
  kr::compressLzg(pixels, lzg, true);
  seed("fuzz_expanders", "rle", withSelector(0, rle));
  // Spelled out by hand, not made by a compressor. The target expands it with a limit of 4000,
  // against 40000 for case 0.
  seed("fuzz_expanders", "rlec", withSelector(1, Bytes{0x82, 'z', 0x00, 'q', 0xFF, 'y'}));
  // The target takes the first byte of this stream times 97 as the limit, so that byte is both
  // data and limit: 1 gives 97, less than the 160 bytes of pixels, and 2 gives 194.
  seed("fuzz_expanders", "lzg", withSelector(2, lzg));
  for (int level1 = 1; level1 <= 7; level1 += 2) {
    Bytes image;
    // The 6 matches the six header bytes filled in below. They are written after the call because
    // the last of them needs the method it returns.
    int method = kr::mCompressGraphic(pixels, image, 6, 20, 8, level1);
    image[0] = 8;  // height
    image[1] = 0;
    image[2] = 40;  // width
    image[3] = 0;
    image[4] = 0;
    image[5] = static_cast<uint8_t>(0xB0 | method);
    // The method goes into the low bits beside the fixed 0xB0: method 2 gives 0xB2.
    seed("fuzz_expanders", "image" + std::to_string(level1), withSelector(3, image));
    // The same bytes as the seed above under another selector: there 3 calls mExpandGraphic
    // directly, here 0 goes through getObject as kTypeImage.
    seed("fuzz_images", "image16_" + std::to_string(level1), withSelector(0, image));
  }
  // 16 pixels at 1 bit are 2 bytes a row, so 4 rows need the 8 bytes given.
  seed("fuzz_images", "mono", withSelector(1, kr::testing::imageResource(16, 4, 1, Bytes(8, 0x5A))));
  seed("fuzz_images", "full", withSelector(2, kr::testing::imageResource(8, 4, 8, Bytes(32, 7))));
  // These five seeds share their pixels and differ only in the selector.
  seed("fuzz_compressors", "rle", withSelector(0, pixels));
  seed("fuzz_compressors", "lzg", withSelector(1, pixels));
  seed("fuzz_compressors", "lzg7", withSelector(2, pixels));
  seed("fuzz_compressors", "rle8", withSelector(3, pixels));
  seed("fuzz_compressors", "lzg8", withSelector(4, pixels));

  // Resources XML, name formats and selections.
  seed("fuzz_xml", "resources.xml", text(
      "<?xml version=\"1.0\" ?>\n<!-- resources -->\n<resources version=\"build-3\">\n"
      "\t<folder name=\"sprites\" path=\"sprites\" file=\"GAME.DAT\" index=\"shape\" palette=\"750\">\n"
      "\t\t<item value=\"1\" path=\"kid.bmp\" type=\"image\" desc=\"the \\\"kid\\\"\" />\n"
      "\t\t<item value=\"2\" order=\"last\" flags=\"0x12\" type=\"image\" colors=\"2\">Title</item>\n"
      "\t\t<folder path=\"more\" type=\"wave\"><item value=\"3\" path=\"a.wav\" /></folder>\n"
      "\t</folder>\n\t<item file=\"game.dat\" value=\"70000\" index=\"pop 1\" itemtype=\"level\" levelnumber=\"3\"/>\n"
      "</resources>\n"));
  // Covers comments at each level, a DOCTYPE, and named, decimal and hexadecimal references. The
  // raw byte E9 is a letter in the declared ISO-8859-1 but would not be valid UTF-8 there.
  seed("fuzz_xml", "references.xml",
       text("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE resources SYSTEM \"std1.dtd\">\n"
            "<!-- top -->\n<resources>\n\t<!-- a - folder -->\n"
            "\t<folder file=\"G&amp;H.DAT\" desc=\"&lt;&gt;&quot;&apos;&#92;&#9;&#xE9;\\x01\">\n"
            "\t\t<item value=\"1\">caf\xE9 &amp; &#x41;<!-- inside --></item>\n"
            "\t\t<!-- end -->\n\t</folder>\n</resources>\n<!-- bottom -->\n"));
  // The NUL is added as a char because a literal with a NUL inside would be cut there when turned
  // into a string. The target splits at it: format before, file string after.
  seed("fuzz_names", "default", text(std::string("%t%03n.%e") + '\0' + "f.dat@1000,:sha*,#last,!/folder/*"));
  seed("fuzz_names", "all", text(std::string("%%%5v-%05i %I %o %t.%e %n %d %m") + '\0' + "f.dat@!1:!shap#!2"));
  return 0;
}
