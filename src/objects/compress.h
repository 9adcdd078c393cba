// The image compressors (RLE, LZG in its normal and exhaustive search) and
// the choice of the smallest encoding at a compression level.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kr {

// The compression level of a run when none is asked for.
constexpr int kDefaultCompressionLevel = 3;
// The levels a run can ask for: 1 to this one.
constexpr int kHighestCompressionLevel = 7;

void compressRle(std::span<const uint8_t> input, std::vector<uint8_t>& output);

// `exhaustive` examines every match candidate (levels 6 and 7).
void compressLzg(std::span<const uint8_t> input, std::vector<uint8_t>& output, bool exhaustive);

// The plain match search (a byte scan for the first byte, then a
// byte compare), kept as the baseline that compressLzg must equal byte for
// byte in both modes; much slower, for tests and benchmarks.
void compressLzgReference(std::span<const uint8_t> input, std::vector<uint8_t>& output,
                          bool exhaustive);

// Byte i of the column-ordered data is byte cmp_transpose(i, R, H) of the rows.
// The two reorderings return data that is not height x bytes per row long
// unchanged: it has no column order.
size_t cmp_transpose(size_t i, int bytesPerRow, int height);
std::vector<uint8_t> cmp_antiTransposeImage(std::span<const uint8_t> rows, int bytesPerRow,
                                            int height);
std::vector<uint8_t> cmp_transposeImage(std::span<const uint8_t> columns, int bytesPerRow,
                                        int height);

// Encodes `pixels` with the smallest candidate of `level` (below 2 acts as 1,
// above 7 as 7; ties go to the lower method). `output` receives `headerRoom`
// free bytes followed by the chosen encoding. Returns the method, 0 to 4; the
// column-order methods 2 and 4 are tried only when `pixels` holds exactly
// height x bytes per row bytes.
int mCompressGraphic(std::span<const uint8_t> pixels, std::vector<uint8_t>& output, size_t headerRoom,
                     int bytesPerRow, int height, int level);

}  // namespace kr
