// Test support: WAV files in the layouts of sound tools (see wav_files.h).
#include "support/wav_files.h"

#include "common/coding.h"

namespace kr::testing {

namespace {

// Assembles WAV files in memory from a WavLayout. wavFile builds the fmt body field by field, then
// appends chunks through putChunk behind a RIFF header whose size is filled in last. The three
// functions for particular tools only change the layout fields that differ from the defaults, and
// leave the rest to wavFile.
void put16(std::vector<uint8_t>& out, uint32_t v) { appendU16(out, static_cast<uint16_t>(v)); }
void put32(std::vector<uint8_t>& out, uint32_t v) { appendU32(out, v); }

// The size field counts the body without its pad byte: a 3-byte body is stored with size 3 but
// takes 8 + 3 + 1 = 12 bytes.
void putChunk(std::vector<uint8_t>& out, const std::string& id, std::span<const uint8_t> body, bool pad) {
  out.insert(out.end(), id.begin(), id.end());
  put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (pad && body.size() % 2 == 1) out.push_back(0);
}

}  // namespace

std::vector<uint8_t> wavFile(const WavLayout& layout, std::span<const uint8_t> samples) {
  std::vector<uint8_t> fmt;
  put16(fmt, layout.format);
  put16(fmt, layout.channels);
  put32(fmt, layout.rate);
  // Bytes in one frame: 2 channels of 16 bits give 4, and at a rate of 11025 that makes 44100
  // bytes a second.
  const uint32_t align = layout.channels * layout.bits / 8u;
  put32(fmt, layout.rate * align);
  put16(fmt, align);
  put16(fmt, layout.bits);
  // The 22 counts what the extension adds after this field: 2 for the valid bits, 4 for the mask,
  // 2 for the subformat and 14 for the rest of its GUID.
  if (layout.fmtSize >= 18) put16(fmt, layout.fmtSize == 40 ? 22 : 0);
  if (layout.fmtSize == 40) {
    put16(fmt, layout.bits);
    put32(fmt, layout.channels == 1 ? 0x4 : 0x3);  // front centre, or front left and right
    put16(fmt, layout.subformat);
    const uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), rest, rest + 14);
  }
  fmt.resize(layout.fmtSize, 0);

  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  putChunk(out, "fmt ", fmt, layout.pad);
  for (const WavChunk& chunk : layout.beforeData) putChunk(out, chunk.id, chunk.body, layout.pad);
  putChunk(out, "data", samples, layout.pad);
  for (const WavChunk& chunk : layout.afterData) putChunk(out, chunk.id, chunk.body, layout.pad);
  // The RIFF size leaves out its own field and the id before it. Ten samples in the default layout
  // make 12 + 24 + 18 = 54 bytes, so 46 is stored.
  writeU32(out.data() + 4, static_cast<uint32_t>(out.size() - 8));
  return out;
}

std::vector<uint8_t> soxWav(uint32_t rate, std::span<const uint8_t> samples) {
  WavLayout layout;
  layout.rate = rate;
  return wavFile(layout, samples);
}

std::vector<uint8_t> pythonWav(uint32_t rate, std::span<const uint8_t> samples) {
  WavLayout layout;
  layout.rate = rate;
  // With an odd number of samples the file ends right on the last one, and the RIFF size is odd
  // too.
  layout.pad = false;
  return wavFile(layout, samples);
}

std::vector<uint8_t> editorWav(uint32_t rate, std::span<const uint8_t> samples) {
  WavLayout layout;
  layout.format = 0xFFFE;
  layout.fmtSize = 40;
  layout.rate = rate;
  std::vector<uint8_t> frames;
  // The fact chunk holds the number of sample frames, which equals the byte count only because
  // these files are 8-bit mono.
  put32(frames, static_cast<uint32_t>(samples.size()));
  // INFO with one 5-byte text, "edit" and its NUL: 17 bytes.
  std::vector<uint8_t> list = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 5, 0, 0, 0, 'e', 'd', 'i', 't', 0};
  // The 17-byte LIST body is odd, so a reader must skip its pad byte to find the data chunk.
  layout.beforeData = {{"fact", frames}, {"LIST", list}};
  layout.afterData = {{"cue ", std::vector<uint8_t>(4, 0)}};
  return wavFile(layout, samples);
}

}  // namespace kr::testing
