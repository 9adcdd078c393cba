// Writes the bundled example: samples/POP1.DAT, samples/POP2.DAT and
// samples/resources.xml, which describes about half of their resources (the
// rest are left for export to name as unknown). The archives are built with
// the test-support archive builder, so they are the kind of archive the
// tests use.
//
// Usage: make_samples [OUTPUT_DIRECTORY]   (default: samples)
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "objects/images.h"
#include "support/archive_builder.h"
#include "support/files.h"

namespace {

using kr::testing::ArchiveEntry;
using Bytes = std::vector<uint8_t>;

// A 16-colour raw image: a frame of colour `edge` around colour `fill`.
Bytes framedImage(int width, int height, uint8_t edge, uint8_t fill) {
  const int rowBytes = (width + 1) / 2;
  Bytes body(static_cast<size_t>(rowBytes * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
      const uint8_t colour = border ? edge : fill;
      uint8_t& b = body[static_cast<size_t>(y * rowBytes + x / 2)];
      b = static_cast<uint8_t>(x % 2 == 0 ? (b & 0x0F) | (colour << 4) : (b & 0xF0) | colour);
    }
  }
  return kr::testing::imageResource(width, height, 4, body);
}

Bytes ramp(size_t n, uint8_t start, uint8_t step) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(start + step * i);
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<ArchiveEntry> pop1Entries() {
  // A short rising tone: 11025 Hz unsigned samples; 301 of them keep the
  // resource (kind byte + samples) at a size the detection takes for a wave.
  Bytes samples(301);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>((i * (8 + i / 40)) % 64 + 96);
  return {
      {750, "pop1", kr::testing::pop1PaletteResource()},
      {751, "pop1", framedImage(16, 12, 15, 4)},
      {752, "pop1", framedImage(24, 6, 1, 9)},
      {753, "pop1", kr::testing::image16Resource(8, 8, 12)},
      {800, "pop1", kr::testing::digitalSoundResource(11000, samples)},
      {801, "pop1", kr::testing::midiResource()},
      {802, "pop1", kr::testing::pcSpeakerResource(ramp(11, 0x20, 2))},
      {1, "pop1", kr::testing::levelResource()},
      {900, "pop1", text("Kestrand sample binary resource\n")},
  };
}

// A 256-colour image in the second version's row layout: a diagonal colour
// band on a plain background.
Bytes fullImage(int width, int height, uint8_t background) {
  Bytes pixels(static_cast<size_t>(width * height), background);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((x + y) % 12 < 4) pixels[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(x + y);
  Bytes body;
  if (kr::pop2compress(pixels, width, height, true, body) != 0) throw std::runtime_error("encoder failed");
  Bytes resource = {static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
                    static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8), 1, 0xF3};
  resource.insert(resource.end(), body.begin(), body.end());
  return resource;
}

std::vector<ArchiveEntry> pop2Entries() {
  // Stored in this order, so their orders are 0, 1, 2 ... in turn.
  return {
      {1, "pals", kr::testing::pop2PaletteResource(320)},
      {1, "scr", ramp(40, 3, 5), 0x000001},
      {2, "scr", ramp(24, 9, 3), 0x000001},
      {100, "shap", fullImage(32, 20, 7), 0x000010},
      {101, "shap", fullImage(20, 12, 200), 0x000010},
      {1, "shpl", ramp(48, 0, 1)},
  };
}

const char kResourcesXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- The bundled sample archives; about half of their resources are described here. -->\n"
    "<resources>\n"
    "\t<folder name=\"First-version sample\" file=\"POP1.DAT\" index=\"pop1\" path=\"pop1\">\n"
    "\t\t<item value=\"750\" type=\"palette-pop1-4bits\" path=\"palettes/main.pal\" desc=\"Grey ramp\">Main palette</item>\n"
    "\t\t<folder name=\"Images\" path=\"images\" type=\"image\" palette=\"750\">\n"
    "\t\t\t<item value=\"751\" path=\"frame.bmp\" desc=\"Framed box\">Box</item>\n"
    "\t\t\t<item value=\"752\" path=\"bar.bmp\" desc=\"Framed bar\">Bar</item>\n"
    "\t\t</folder>\n"
    "\t\t<item value=\"800\" type=\"wave\" path=\"sounds/tone.wav\" desc=\"Rising tone\">Tone</item>\n"
    "\t\t<item value=\"1\" type=\"level\" number=\"1\" path=\"levels/level1.plv\" desc=\"Empty level\">Level 1</item>\n"
    "\t</folder>\n"
    "\t<folder name=\"Second-version sample\" file=\"POP2.DAT\" path=\"pop2\">\n"
    "\t\t<item value=\"1\" index=\"svga palette\" order=\"0\" type=\"palette-pop2-320cols\" path=\"palettes/main.pal\" desc=\"320 colours\">Main palette</item>\n"
    "\t\t<item value=\"1\" index=\"screen\" order=\"1\" flags=\"0x1\" type=\"binary\" path=\"screens/first.bin\">First screen</item>\n"
    "\t\t<item value=\"100\" index=\"shap\" order=\"3\" flags=\"0x10\" type=\"image\" colors=\"256\" palette=\"1\" paletteindex=\"pals\" path=\"shapes/first.bmp\">First shape</item>\n"
    "\t</folder>\n"
    "</resources>\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "samples";
  try {
    kr::testing::writeFile(dir + "/POP1.DAT", kr::testing::buildPop1Archive(pop1Entries()));
    kr::testing::writeFile(dir + "/POP2.DAT", kr::testing::buildPop2Archive(pop2Entries()));
    kr::testing::writeFile(dir + "/resources.xml", std::string_view(kResourcesXml));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_samples: %s\n", e.what());
    return 1;
  }
  return 0;
}
