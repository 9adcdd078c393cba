// The image compressors (RLE, LZG in its normal and exhaustive search, and
// the optimal forms of both) and the choice of the smallest encoding at a
// compression level.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kr {

// The compression level of a run when none is asked for.
constexpr int kDefaultCompressionLevel = 3;
// The highest level: the optimal encodings beside every level-7 candidate.
constexpr int kMaxCompressionLevel = 8;

void compressRle(std::span<const uint8_t> input, std::vector<uint8_t>& output);

// The shortest RLE stream of `input` (level 8). Inputs over 1 GiB, beyond
// any image, get compressRle's instead.
void compressRleOptimal(std::span<const uint8_t> input, std::vector<uint8_t>& output);

// No RLE stream of `input` is shorter than this; counted from its stretches
// of equal bytes alone, much faster than compressing it.
size_t rleSizeLowerBound(std::span<const uint8_t> input);

// `exhaustive` examines every match candidate (levels 6 and 7).
void compressLzg(std::span<const uint8_t> input, std::vector<uint8_t>& output, bool exhaustive);

// The plain match search (a byte scan for the first byte, then a
// byte compare), kept as the baseline that compressLzg must equal byte for
// byte in both modes; much slower, for tests and benchmarks.
void compressLzgReference(std::span<const uint8_t> input, std::vector<uint8_t>& output,
                          bool exhaustive);

// The shortest LZG stream of `input` (level 8), its copies reaching the
// decoder's whole window. Inputs over 256 MiB, beyond any image, are
// searched exhaustively instead.
void compressLzgOptimal(std::span<const uint8_t> input, std::vector<uint8_t>& output);

// Byte i of the column-ordered data is byte cmp_transpose(i, R, H) of the rows.
// The two reorderings return data that is not height x bytes per row long
// unchanged: it has no column order.
size_t cmp_transpose(size_t i, int bytesPerRow, int height);
std::vector<uint8_t> cmp_antiTransposeImage(std::span<const uint8_t> rows, int bytesPerRow,
                                            int height);
std::vector<uint8_t> cmp_transposeImage(std::span<const uint8_t> columns, int bytesPerRow,
                                        int height);

// One encoding of an image for mCompressGraphic to choose from.
struct GraphicCandidate {
  int method = 0;        // 0 to 4
  bool optimal = false;  // the optimal form, or level 7's
  std::vector<uint8_t> bytes;
};

// Level 8's choice: the index of the first of `candidates`, smallest first,
// then the lower method, then level 7's before the optimal form, that
// expands to its data (`rows` for methods 0, 1 and 3, `columns` for 2 and
// 4). Candidates not made yet are none of them smaller than `putOffBound`;
// `makePutOff` appends them, and is called, once, before any candidate of
// that size or more would be taken. When nothing comes back the rows are
// appended as raw, and that index returned.
size_t cmp_firstProven(std::vector<GraphicCandidate>& candidates, std::span<const uint8_t> rows,
                       std::span<const uint8_t> columns, size_t putOffBound,
                       const std::function<void(std::vector<GraphicCandidate>&)>& makePutOff);

// Encodes `pixels` with the smallest candidate of `level` (below 2 acts as 1,
// above 8 as 8; ties go to the lower method). `output` receives `headerRoom`
// free bytes followed by the chosen encoding. Returns the method, 0 to 4; the
// column-order methods 2 and 4 are tried only when `pixels` holds exactly
// height x bytes per row bytes. Level 8 adds the optimal RLE and LZG
// encodings to level 7's candidates, keeps level 7's encoding of a method
// unless its optimal one is smaller, and returns only an encoding it has
// decoded back to its input.
int mCompressGraphic(std::span<const uint8_t> pixels, std::vector<uint8_t>& output, size_t headerRoom,
                     int bytesPerRow, int height, int level);

}  // namespace kr
