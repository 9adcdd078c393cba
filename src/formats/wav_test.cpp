// WAV writer and reader: the writer against files built chunk by chunk, the
// reader on the layouts sound tools write and on broken files.
#include "formats/wav.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/result.h"
#include "support/bytes.h"
#include "support/wav_files.h"

namespace kr {
namespace {

using testing::WavChunk;
using testing::WavLayout;
using Bytes = std::vector<uint8_t>;

// The values run from 128 to 224 and repeat after 97 samples, so neighbours always differ and a
// lost or shifted sample breaks a comparison. None is zero, so a pad byte taken for a sample shows
// up too.
Bytes samplesOf(size_t n) {
  Bytes samples(n);
  for (size_t i = 0; i < n; ++i) samples[i] = static_cast<uint8_t>(128 + (i * 13) % 97);
  return samples;
}

// A failed encode is recorded but does not stop the caller, which still gets whatever bytes were
// made.
Bytes encoded(const Bytes& samples, uint32_t rate = 11025) {
  Bytes file;
  EXPECT_EQ(encodeWav(samples, rate, file), kResultSuccess);
  return file;
}

TEST(WavWrite, MakesTheFileSoundToolsWriteWithThePadByteAfterOddData) {
  for (uint32_t rate : {8200u, 11000u, 65535u}) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, size_t{1003}}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(n) + " samples");
      const Bytes samples = samplesOf(n);
      const Bytes file = encoded(samples, rate);
      EXPECT_EQ(file, testing::soxWav(rate, samples));
      // An assertion rather than an expectation, because the next two lines read at fixed offsets.
      // For 1003 samples the file has 44 + 1003 + 1 = 1048 bytes; the RIFF size is then 1040 and
      // counts the pad, while the data size stays 1003.
      ASSERT_EQ(file.size(), 44 + n + n % 2);
      EXPECT_EQ(readU32(&file[4]), file.size() - 8);
      EXPECT_EQ(readU32(&file[40]), n);
    }
  }
  // The 44 header bytes, in full, for 3 samples at 8200 Hz.
  const Bytes file = encoded({0x80, 0x7F, 0x81}, 8200);
  // The RIFF size 40 is 36 header bytes after the size field, 3 samples and 1 pad byte. The rate
  // 8200 is 0x2008, stored low byte first, and appears twice because one sample is one byte.
  const Bytes expected = {'R', 'I', 'F', 'F', 40,  0,   0,   0,   'W',  'A',  'V', 'E', 'f',  'm',  't',  ' ',
                          16,  0,   0,   0,   1,   0,   1,   0,   0x08, 0x20, 0,   0,   0x08, 0x20, 0,    0,
                          1,   0,   8,   0,   'd', 'a', 't', 'a', 3,    0,    0,   0,   0x80, 0x7F, 0x81, 0};
  EXPECT_EQ(file, expected);
}

TEST(WavRead, TakesTheLayoutsThatToolsWrite) {
  const Bytes odd = samplesOf(1003);
  const Bytes even = samplesOf(20);
  WavLayout fmt18;
  fmt18.fmtSize = 18;
  WavLayout pcm40;
  pcm40.fmtSize = 40;
  // A plain file with its two chunks swapped: data, then the 24 bytes of fmt.
  const Bytes dataFirst = [&] {
    // An even sample count matters here: with no pad byte, the moved fmt chunk starts right where
    // the data ends. The cuts are at 12 (end of the RIFF header) and 36 (12 + 8 + 16, end of fmt).
    // The total length is unchanged, so the RIFF size still holds.
    WavLayout layout;
    layout.rate = 22050;
    const Bytes plain = testing::wavFile(layout, even);
    Bytes swapped(plain.begin(), plain.begin() + 12);
    swapped.insert(swapped.end(), plain.begin() + 36, plain.end());
    swapped.insert(swapped.end(), plain.begin() + 12, plain.begin() + 36);
    return swapped;
  }();
  WavLayout listAfter;
  // The LIST body has 13 bytes, so it takes a pad byte of its own. Used with odd data, the reader
  // has to step over the data's pad byte first to find this header.
  listAfter.afterData = {{"LIST", {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 1, 0, 0, 0, 'x'}}};
  struct Case {
    const char* what;
    Bytes file;
    Bytes samples;
    uint32_t rate;
  };
  const Case cases[] = {
      {"sox, odd data and its pad byte", testing::soxWav(11000, odd), odd, 11000},
      {"Python's wave module, no pad byte", testing::pythonWav(8200, odd), odd, 8200},
      {"this writer before it padded", testing::pythonWav(11025, odd), odd, 11025},
      {"extensible PCM with fact, LIST and cue chunks", testing::editorWav(44100, odd), odd, 44100},
      {"fmt of 18 bytes", testing::wavFile(fmt18, even), even, 11025},
      {"PCM fmt of 40 bytes", testing::wavFile(pcm40, odd), odd, 11025},
      {"LIST after the data, padded", testing::wavFile(listAfter, odd), odd, 11025},
      {"a byte after the RIFF chunk", testing::concat(testing::pythonWav(11025, odd), Bytes{0}), odd, 11025},
      {"data before fmt", dataFirst, even, 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavSound sound;
    std::string reason;
    ASSERT_EQ(decodeWav(c.file, sound, reason), kResultSuccess) << reason;
    EXPECT_EQ(sound.samples, c.samples);
    EXPECT_EQ(sound.channels, 1);
    EXPECT_EQ(sound.samplesPerSecond, c.rate);
    EXPECT_EQ(sound.bitsPerSample, 8);
    EXPECT_EQ(reason, "");
  }
}

TEST(WavRead, OtherConsistentPcmLayoutsAreReturnedForTheCallerToJudge) {
  Bytes file = encoded(samplesOf(8));
  // The rate in bytes per second at offset 28 keeps its old value, which no longer fits the new
  // format; the reader accepts that. Only the block alignment has to agree with channels and bits.
  writeU16(&file[22], 2);      // stereo
  writeU32(&file[24], 96000);  // rate
  writeU16(&file[32], 4);      // 2 channels * 16 bits / 8
  writeU16(&file[34], 16);
  // The RIFF size stays 44, so the RIFF chunk ends at byte 52 of 53 and the walk never sees this
  // byte.
  file.push_back(0);  // a pad byte after the data is not part of it
  WavSound sound;
  std::string reason;
  ASSERT_EQ(decodeWav(file, sound, reason), kResultSuccess);
  EXPECT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.samplesPerSecond, 96000u);
  EXPECT_EQ(sound.bitsPerSample, 16);
  EXPECT_EQ(sound.samples, samplesOf(8));
}

TEST(WavRead, BrokenOrNonPcmFilesGiveMinus8AndWhy) {
  // The base of the edits: 64 bytes, with RIFF size 56 at offset 4, fmt size 16 at 16, data size
  // 20 at 40 and the samples from 44. The numbers in the expected reasons follow from these.
  const Bytes good = encoded(samplesOf(20));
  using Edit = std::function<void(Bytes&)>;
  // The edits capture by value because they run later, from the table, when the arguments of these
  // helpers are gone.
  auto setU32 = [](size_t at, uint32_t v) { return Edit([=](Bytes& f) { writeU32(&f[at], v); }); };
  auto setU16 = [](size_t at, uint16_t v) { return Edit([=](Bytes& f) { writeU16(&f[at], v); }); };
  auto setByte = [](size_t at, uint8_t v) { return Edit([=](Bytes& f) { f[at] = v; }); };
  auto whole = [](Bytes file) { return Edit([=](Bytes& f) { f = file; }); };
  WavLayout floatExtensible;
  floatExtensible.format = 0xFFFE;
  floatExtensible.fmtSize = 40;
  floatExtensible.subformat = 3;
  WavLayout extensible18;
  extensible18.format = 0xFFFE;
  extensible18.fmtSize = 18;
  WavLayout pcm20;
  pcm20.fmtSize = 20;
  // The reader skips a pad byte that is not there and lands on the second letter of "data". It
  // reads the id as "ata" plus the size byte 20, shown as '?', and a size of 0x80000000 that ends
  // in the first sample, 128, so the chunk runs past the end.
  WavLayout unpaddedList;  // an odd chunk before the data without its pad byte
  unpaddedList.pad = false;
  unpaddedList.beforeData = {{"LIST", {'I', 'N', 'F', 'O', 'x'}}};
  WavLayout twoData;
  twoData.afterData = {{"data", {1, 2}}};
  const Bytes twenty = samplesOf(20);
  struct Case {
    const char* what;
    Edit edit;
    const char* reason;  // text the reason contains
  };
  const Case cases[] = {
      {"RIFF tag", setByte(0, 'X'), "no RIFF WAVE header"},
      {"WAVE tag", setByte(11, 'X'), "no RIFF WAVE header"},
      {"fmt tag", setByte(12, 'F'), "no fmt chunk"},
      {"data tag", setByte(39, 'A'), "no data chunk"},
      {"RIFF size one more", setU32(4, 57), "the RIFF size says 65 bytes, the file has 64"},
      {"RIFF size one less", setU32(4, 55),
       "the chunk 'data' of 20 bytes runs past the end of the RIFF chunk"},
      {"RIFF size below WAVE", setU32(4, 3), "a RIFF size of 3"},
      {"format size 18 with sizes matching",
       [](Bytes& f) {
         // Only the size fields grow, not the file: 58 + 8 = 66 against 64 bytes, so the RIFF
         // check refuses it before any chunk is read.
         writeU32(&f[16], 18);
         writeU32(&f[4], readU32(&f[4]) + 2);
       },
       "the RIFF size says 66 bytes, the file has 64"},
      {"chunk size past the end of the file", setU32(16, 0xFFFFFFF0u),
       "the chunk 'fmt ' of 4294967280 bytes"},
      {"format tag 3", setU16(20, 3), "format 3 is not PCM"},
      {"extensible float", whole(testing::wavFile(floatExtensible, twenty)), "subformat 3, which is not PCM"},
      {"extensible fmt of 18 bytes", whole(testing::wavFile(extensible18, twenty)),
       "an extensible fmt chunk of 18 bytes"},
      {"PCM fmt of 20 bytes", whole(testing::wavFile(pcm20, twenty)), "a PCM fmt chunk of 20 bytes"},
      {"fmt of 14 bytes",
       [](Bytes& f) {
         // The sample size field is cut out and both sizes are lowered to match, so the chunk walk
         // succeeds and the refusal comes from the format check.
         writeU32(&f[16], 14);
         f.erase(f.begin() + 34, f.begin() + 36);
         writeU32(&f[4], readU32(&f[4]) - 2);
       },
       "a fmt chunk of 14 bytes"},
      {"fmt extension longer than the chunk",
       [](Bytes& f) {
         writeU32(&f[16], 18);
         // The two bytes form the extension size field, claiming 2 bytes where an 18-byte chunk
         // has none left.
         f.insert(f.begin() + 36, {2, 0});
         writeU32(&f[4], readU32(&f[4]) + 2);
       },
       "a fmt extension of 2 bytes in a chunk of 18"},
      {"odd chunk without its pad byte", whole(testing::wavFile(unpaddedList, twenty)), "'ata"},
      {"two data chunks", whole(testing::wavFile(twoData, twenty)), "two chunks 'data'"},
      {"block alignment 2 for mono 8-bit", setU16(32, 2), "block alignment 2 for 1 channel of 8 bits"},
      {"largest channels and bits",
       [](Bytes& f) {
         // 65535 * 65528 is 4294377480, too large for a 32-bit int, so this case needs the 64-bit
         // product in the reader. Divided by 8 it is 536797185, far from the 65535 stored.
         writeU16(&f[22], 0xFFFF);
         writeU16(&f[34], 0xFFF8);
         writeU16(&f[32], 0xFFFF);
       },
       "block alignment 65535"},
      {"data size beyond the file",
       [](Bytes& f) {
         writeU32(&f[40], 21);
         writeU32(&f[4], 57);
       },
       "the RIFF size says 65 bytes"},
      {"data size that wraps the sum",
       [](Bytes& f) {
         writeU32(&f[40], 0xFFFFFFF0u);
         // With a RIFF size of 20 the body ends at byte 28. The fmt body starts at 20 and has 8
         // bytes left of its 16, so the huge data size is never reached.
         writeU32(&f[4], 0xFFFFFFF0u + 36);  // wraps to 20
       },
       "the chunk 'fmt ' of 16 bytes runs past the end of the RIFF chunk"},
      {"three stray bytes in the RIFF chunk",
       [](Bytes& f) {
         f.insert(f.end(), {1, 2, 3});
         // The RIFF size covers the extra bytes, making them part of the body; outside it they
         // would be ignored.
         writeU32(&f[4], readU32(&f[4]) + 3);
       },
       "3 bytes after the last chunk"},
      {"last sample missing", [](Bytes& f) { f.pop_back(); }, "the file has 63"},
      {"header cut", [](Bytes& f) { f.resize(43); }, "the file has 43"},
      {"RIFF header cut", [](Bytes& f) { f.resize(11); }, "no RIFF WAVE header"},
      {"empty", [](Bytes& f) { f.clear(); }, "no RIFF WAVE header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = good;
    c.edit(file);
    WavSound sound;
    // Filled beforehand so that the checks below prove a refusal clears what an earlier decode
    // left in the sound.
    sound.samples = {1};
    std::string reason;
    EXPECT_EQ(decodeWav(file, sound, reason), kResultFileReadDenied);
    EXPECT_TRUE(sound.samples.empty());
    EXPECT_EQ(sound.channels, 0);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

}  // namespace
}  // namespace kr
