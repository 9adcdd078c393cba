// Content detection: a resource type from a resource's bytes alone.
#pragma once

#include <cstdint>
#include <span>

namespace kr {

// A type code (never 0, 3, 9, 10, 12 or 13): the first test that holds wins.
int verifyHeader(std::span<const uint8_t> data);

int verifyLevelHeader(std::span<const uint8_t> data);
int verifyMidiHeader(std::span<const uint8_t> data);
int verifyImage16Header(std::span<const uint8_t> data);
int verifyImage256Header(std::span<const uint8_t> data);
int verifyPaletteHeaderPop1(std::span<const uint8_t> data);
int verifyPaletteHeaderPop2_256(std::span<const uint8_t> data);
int verifyWaveHeader(std::span<const uint8_t> data);
int verifySpeakerHeader(std::span<const uint8_t> data);

// 1 if every byte is at most 63.
int isA64kPalette(std::span<const uint8_t> data);

}  // namespace kr
