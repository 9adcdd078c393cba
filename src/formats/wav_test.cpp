// WAV writer and strict reader.
#include "formats/wav.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/result.h"

namespace kr {
namespace {

std::vector<uint8_t> samplesOf(size_t n) {
  std::vector<uint8_t> samples(n);
  for (size_t i = 0; i < n; ++i) samples[i] = static_cast<uint8_t>(128 + (i * 13) % 97);
  return samples;
}

std::vector<uint8_t> encoded(const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> file;
  EXPECT_EQ(encodeWav(samples, file), kResultSuccess);
  return file;
}

TEST(WavWrite, ThousandSamplesFollowTheTemplate) {
  const std::vector<uint8_t> samples = samplesOf(1000);
  const std::vector<uint8_t> file = encoded(samples);
  ASSERT_EQ(file.size(), 1044u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(readU32(&file[4]), 1036u);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(readU32(&file[16]), 16u);
  EXPECT_EQ(readU16(&file[20]), 1u);
  EXPECT_EQ(readU16(&file[22]), 1u);
  EXPECT_EQ(readU32(&file[24]), 11025u);
  EXPECT_EQ(readU32(&file[28]), 11025u);
  EXPECT_EQ(readU16(&file[32]), 1u);
  EXPECT_EQ(readU16(&file[34]), 8u);
  EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
  EXPECT_EQ(readU32(&file[40]), 1000u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), samples);
}

TEST(WavRoundTrip, SamplesAndFormatComeBack) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{1000}}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> samples = samplesOf(n);
    WavSound sound;
    ASSERT_EQ(decodeWav(encoded(samples), sound), kResultSuccess);
    EXPECT_EQ(sound.samples, samples);
    EXPECT_EQ(sound.channels, 1);
    EXPECT_EQ(sound.samplesPerSecond, 11025);
    EXPECT_EQ(sound.bitsPerSample, 8);
  }
}

TEST(WavRead, OtherConsistentPcmLayoutsAreReturnedForTheCallerToJudge) {
  std::vector<uint8_t> file = encoded(samplesOf(8));
  writeU16(&file[22], 2);      // stereo
  writeU32(&file[24], 22050);  // rate
  writeU16(&file[32], 4);      // 2 channels * 16 bits / 8
  writeU16(&file[34], 16);
  file.push_back(0);  // a pad byte after the data is not part of it
  WavSound sound;
  ASSERT_EQ(decodeWav(file, sound), kResultSuccess);
  EXPECT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.samplesPerSecond, 22050);
  EXPECT_EQ(sound.bitsPerSample, 16);
  EXPECT_EQ(sound.samples, samplesOf(8));
}

TEST(WavRead, EveryDeviationGivesMinus8) {
  const std::vector<uint8_t> good = encoded(samplesOf(20));
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  auto setU32 = [](size_t at, uint32_t v) {
    return Edit([=](std::vector<uint8_t>& f) { writeU32(&f[at], v); });
  };
  auto setU16 = [](size_t at, uint16_t v) {
    return Edit([=](std::vector<uint8_t>& f) { writeU16(&f[at], v); });
  };
  auto setByte = [](size_t at, uint8_t v) {
    return Edit([=](std::vector<uint8_t>& f) { f[at] = v; });
  };
  // A chunk inserted after "fmt " with every size kept consistent.
  auto insertChunk = [](std::vector<uint8_t> chunk) {
    return Edit([=](std::vector<uint8_t>& f) {
      f.insert(f.begin() + 36, chunk.begin(), chunk.end());
      writeU32(&f[4], readU32(&f[4]) + static_cast<uint32_t>(chunk.size()));
    });
  };
  struct Case {
    const char* what;
    Edit edit;
  };
  const Case cases[] = {
      {"RIFF tag", setByte(0, 'X')},
      {"WAVE tag", setByte(11, 'X')},
      {"fmt tag", setByte(12, 'F')},
      {"data tag", setByte(39, 'A')},
      {"RIFF size one more", setU32(4, 57)},
      {"RIFF size one less", setU32(4, 55)},
      {"format chunk of 18 bytes", [](std::vector<uint8_t>& f) {
         writeU32(&f[16], 18);
         f.insert(f.begin() + 36, {0, 0});
         writeU32(&f[4], readU32(&f[4]) + 2);
       }},
      {"format size 18 with sizes matching", [](std::vector<uint8_t>& f) {
         writeU32(&f[16], 18);
         writeU32(&f[4], readU32(&f[4]) + 2);
       }},
      {"LIST chunk before data", insertChunk({'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'})},
      {"format tag 3", setU16(20, 3)},
      {"block alignment 2 for mono 8-bit", setU16(32, 2)},
      {"largest channels and bits", [](std::vector<uint8_t>& f) {
         writeU16(&f[22], 0xFFFF);
         writeU16(&f[34], 0xFFF8);
         writeU16(&f[32], 0xFFFF);
       }},
      {"data size beyond the file", [](std::vector<uint8_t>& f) {
         writeU32(&f[40], 21);
         writeU32(&f[4], 57);
       }},
      {"data size that wraps the sum", [](std::vector<uint8_t>& f) {
         writeU32(&f[40], 0xFFFFFFF0u);
         writeU32(&f[4], 0xFFFFFFF0u + 36);
       }},
      {"last sample missing", [](std::vector<uint8_t>& f) { f.pop_back(); }},
      {"header cut", [](std::vector<uint8_t>& f) { f.resize(43); }},
      {"empty", [](std::vector<uint8_t>& f) { f.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = good;
    c.edit(file);
    WavSound sound;
    sound.samples = {1};
    EXPECT_EQ(decodeWav(file, sound), kResultFileReadDenied);
    EXPECT_TRUE(sound.samples.empty());
  }
}

}  // namespace
}  // namespace kr
