// Digital sounds through the type table: what export writes for a resource
// with and without its header, what import stores for the files that sound
// tools and older exports make, and why it refuses the others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/result.h"
#include "objects/binary.h"
#include "objects/object_testing.h"
#include "objects/types.h"
#include "support/wav_files.h"

namespace kr {
namespace {

using testing::Bytes;
using testing::digitalSoundResource;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

Bytes samplesOf(size_t n, int seed = 0) {
  Bytes samples(n);
  for (size_t i = 0; i < n; ++i) samples[i] = static_cast<uint8_t>(128 + ((i + seed) * 29) % 61 - 30);
  return samples;
}

Bytes tail(const Bytes& b, size_t from) { return Bytes(b.begin() + static_cast<long>(from), b.end()); }

class Waves : public ::testing::Test {
 protected:
  // The WAV file export writes for `resource`.
  Bytes exported(const Bytes& resource) {
    const std::string path = dir_.file("out.wav");
    const testing::Exported e = testing::exportResource(dir_, resource, kTypeWave, path);
    EXPECT_EQ(e.createResult, 0);
    EXPECT_EQ(e.writeResult, 0);
    return readFile(path);
  }
  // What import stores for the WAV file `file`.
  testing::Imported imported(const Bytes& file) {
    const std::string path = dir_.file("in.wav");
    writeFile(path, file);
    return testing::importFile(dir_, path, kTypeWave);
  }
  Bytes stored(const Bytes& file) {
    const testing::Imported in = imported(file);
    EXPECT_EQ(in.readResult, 0) << in.reason;
    EXPECT_EQ(in.setResult, 0) << in.reason;
    return in.stored;
  }

  TempDir dir_;
};

TEST_F(Waves, SoundsOfTheGameExportAtTheirRateAndComeBackByteForByte) {
  struct Case {
    uint16_t rate;
    size_t samples;
  };
  for (const Case c :
       {Case{11000, 1655}, Case{8200, 1018}, Case{11025, 3}, Case{1, 1}, Case{65535, 2}, Case{11000, 0}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.samples) + " samples");
    const Bytes samples = samplesOf(c.samples);
    const Bytes resource = digitalSoundResource(c.rate, samples);
    const Bytes file = exported(resource);
    EXPECT_EQ(file, testing::soxWav(c.rate, samples));
    EXPECT_EQ(stored(file), resource);
  }
}

TEST_F(Waves, FilesOfSoundToolsGetTheHeaderOfTheirRateAndLength) {
  // The sound after an edit: a gain change, a trim, another rate.
  const Bytes louder = samplesOf(1655, 7);
  const Bytes trimmed = samplesOf(1200, 3);
  struct Case {
    const char* what;
    Bytes file;
    uint16_t rate;
    Bytes samples;
  };
  const Case cases[] = {
      {"sox, pad byte", testing::soxWav(11000, louder), 11000, louder},
      {"sox, trimmed", testing::soxWav(11000, trimmed), 11000, trimmed},
      {"Python's wave module, no pad byte", testing::pythonWav(8200, louder), 8200, louder},
      {"extensible fmt, fact, LIST and cue chunks", testing::editorWav(22050, louder), 22050, louder},
      {"the highest rate", testing::soxWav(65535, trimmed), 65535, trimmed},
      {"the lowest rate", testing::soxWav(1, trimmed), 1, trimmed},
      {"no samples", testing::soxWav(11000, {}), 11000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stored(c.file), digitalSoundResource(c.rate, c.samples));
  }
}

TEST_F(Waves, FilesExportedBeforeTheHeaderWasKnownImportToTheirOwnBytes) {
  // Such a file played the header's seven bytes as samples, at 11025 Hz,
  // without a pad byte.
  const Bytes resource = digitalSoundResource(11000, samplesOf(1655));
  const Bytes oldExport = testing::pythonWav(11025, tail(resource, 1));
  EXPECT_EQ(stored(oldExport), resource);
  EXPECT_EQ(stored(testing::soxWav(11025, tail(resource, 1))), resource);  // saved again by sox
  // Exported now, the same resource holds its samples alone.
  EXPECT_EQ(exported(stored(oldExport)), testing::soxWav(11000, samplesOf(1655)));

  // At another rate, or with a count that does not hold for the rest, the
  // first bytes are samples like the others and get a header in front.
  Bytes resampled = tail(resource, 1);
  EXPECT_EQ(stored(testing::soxWav(22050, resampled)), digitalSoundResource(22050, resampled));
  Bytes trimmed(resampled.begin(), resampled.end() - 5);
  EXPECT_EQ(stored(testing::soxWav(11025, trimmed)), digitalSoundResource(11025, trimmed));
}

TEST_F(Waves, ResourcesWithoutAHeaderExportAsBeforeAndImportWithOne) {
  const Bytes samples = samplesOf(301);
  Bytes wrongCount = digitalSoundResource(11000, samplesOf(40));
  wrongCount[3] = 41;
  Bytes sixteenBits = digitalSoundResource(11000, samplesOf(40));
  sixteenBits[7] = 16;
  struct Case {
    const char* what;
    Bytes resource;
  };
  const Case cases[] = {
      {"made-up sound", testing::waveResource(samples)},
      {"count one more than the samples", wrongCount},
      {"16 bits", sixteenBits},
      {"rate 0", digitalSoundResource(0, samplesOf(40))},
      {"shorter than a header", testing::waveResource(Bytes{1, 2, 3})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes after = tail(c.resource, 1);
    const Bytes file = exported(c.resource);
    EXPECT_EQ(file, testing::soxWav(11025, after));
    // The game gets a sound it can play, the same samples at 11025 Hz, and
    // exporting that gives the same file again.
    const Bytes back = stored(file);
    EXPECT_EQ(back, digitalSoundResource(11025, after));
    EXPECT_EQ(exported(back), file);
  }
  EXPECT_EQ(exported(Bytes{}), testing::soxWav(11025, {}));
}

TEST_F(Waves, FormatsTheGameCannotPlayAreRefusedInPriorityWithTheReason) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    int result;
    const char* reason;
  };
  const Case cases[] = {
      {2, 11025, 8, kResultWaveChannels, "8-bit stereo 11025 Hz; the game needs 8-bit mono"},
      {2, 44100, 16, kResultWaveChannels, "16-bit stereo 44100 Hz; the game needs 8-bit mono"},
      {6, 96000, 8, kResultWaveChannels,
       "8-bit 6-channel 96000 Hz; the game needs 8-bit mono at 1 to 65535 Hz"},
      {1, 96000, 8, kResultWaveRate, "8-bit mono 96000 Hz; the game needs a rate of 1 to 65535 Hz"},
      {1, 65536, 8, kResultWaveRate, "8-bit mono 65536 Hz; the game needs a rate of 1 to 65535 Hz"},
      {1, 0, 8, kResultWaveRate, "8-bit mono 0 Hz; the game needs a rate of 1 to 65535 Hz"},
      {1, 65536, 16, kResultWaveRate, "16-bit mono 65536 Hz; the game needs 8-bit mono at 1 to 65535 Hz"},
      {1, 8000, 16, kResultWaveBits, "16-bit mono 8000 Hz; the game needs 8-bit mono"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    testing::WavLayout layout;
    layout.channels = c.channels;
    layout.rate = c.rate;
    layout.bits = c.bits;
    const testing::Imported in = imported(testing::wavFile(layout, Bytes(24, 100)));
    EXPECT_EQ(in.readResult, c.result);
    EXPECT_EQ(in.reason, c.reason);
    EXPECT_TRUE(in.stored.empty());
  }

  // Files that are no WAV say why.
  Bytes cut = testing::soxWav(11000, Bytes(8, 100));
  cut.resize(cut.size() - 3);
  const testing::Imported broken = imported(cut);
  EXPECT_EQ(broken.readResult, kResultFileReadDenied);
  EXPECT_EQ(broken.reason, "the RIFF size says 52 bytes, the file has 49");

  // Given the resource it replaces, the reason names its format too.
  testing::WavLayout stereo;
  stereo.channels = 2;
  const std::string path = dir_.file("stereo.wav");
  writeFile(path, testing::wavFile(stereo, Bytes(8, 100)));
  const Bytes old = digitalSoundResource(8200, samplesOf(10));
  ResourceInfo res = testing::entryHolding(kTypeWave, old);
  CodecReport report;
  int result = 0;
  const Object object = readObject(path, res, report, result);
  EXPECT_EQ(result, kResultWaveChannels);
  EXPECT_EQ(object.record, nullptr);
  EXPECT_EQ(report.reason,
            "8-bit stereo 11025 Hz; the game needs 8-bit mono (the resource is 8-bit mono 8200 Hz)");
}

TEST(WaveRecord, AnEmptyResourceHasNoSamples) {
  int result = 1;
  auto record = testing::decoded<WaveRecord>(kTypeWave, Bytes{}, result);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(record->samples.empty());
  EXPECT_FALSE(record->header);
}

}  // namespace
}  // namespace kr
