// Seeded damage to the files kr reads: archives of both versions, the image,
// sound, level and palette files of an export, and resources XML files.
//
// A mutation is one of
//   - bits flipped, bytes set to 0x00, 0x7F, 0x80 or 0xFF;
//   - the file cut short, or lengthened with junk;
//   - a chunk of the file repeated elsewhere, or removed;
//   - a header field of the file's own format set to a boundary value
//     (0, 1, the signed and unsigned extremes of its width, one off its old
//     value or off the file's size): the archive header and index counts,
//     offsets and sizes and the resource headers they point to, the BMP file
//     and info headers, the RIFF, fmt and data sizes and fields of a WAV,
//     the PLV counts and sizes, the PNG chunk lengths and image header
//     (with the chunk's CRC made right again, most of the time);
//   - in text files, a number replaced by a boundary number, a line dropped
//     or repeated, and in XML files one path replaced by a path that leads
//     out of the directory it is meant for.
// Every choice comes from the Rng, so one seed gives the same mutations on
// every platform.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace kr::mutation {

using Bytes = std::vector<uint8_t>;

// A std::mt19937 seeded from a run's seed and number, so that any one run
// can be made again alone. Ranges are taken by remainder, which the standard
// fixes, unlike its distributions.
class Rng {
 public:
  Rng(uint64_t seed, uint64_t run);
  uint32_t next() { return static_cast<uint32_t>(engine_()); }
  // 0 to n - 1; 0 when n is 0.
  size_t below(size_t n) { return n == 0 ? 0 : next() % n; }
  bool percent(unsigned p) { return below(100) < p; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  std::mt19937 engine_;
};

enum class FileKind { Pop1Archive, Pop2Archive, Bmp, Png, Wav, Plv, Jasc, Xml, Other };

// The kind of a file of an export or of the inputs, told by its name and
// (for palettes and images) its first bytes. Archives are told apart by the
// caller, which knows their version.
FileKind kindOfFile(const std::string& name, std::span<const uint8_t> bytes);

// Paths that an XML may name to lead out of the export or import directory.
// Relative ones climb at most three levels; absolute ones start with
// kOutsidePlaceholder, which the caller replaces by the absolute path of a
// directory it watches before the file is used.
constexpr char kOutsidePlaceholder[] = "@OUTSIDE@";
std::vector<std::string> hostilePaths();

// Applies one to three mutations to `bytes` and says what each did, one
// line each. The file never grows past 1 MiB.
std::vector<std::string> mutate(Rng& rng, FileKind kind, Bytes& bytes,
                                const std::vector<std::string>& hostile);

}  // namespace kr::mutation
