// Test support: DAT archives and resource payloads built in code.
//
// The builder writes the archive bytes itself, independently of the archive
// writer, so that tests can check the writer against it. Records are stored
// from offset 6 in the order the entries are given, the index after them.
// The first-version index lists the entries in the given order; the second-
// version index sorts its sections by name and the entries of a section by
// value (stable), as the writer does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kr::testing {

struct ArchiveEntry {
  ArchiveEntry() = default;
  ArchiveEntry(int value_, std::string index_, std::vector<uint8_t> data_, long flags_ = 0)
      : value(value_), index(std::move(index_)), data(std::move(data_)), flags(flags_) {}

  int value = 0;
  std::string index = "pop1";  // section name (second version only)
  std::vector<uint8_t> data;
  long flags = 0;  // 24 bits (second version only)
  // Malformed cases: a checksum byte other than the right one, and an index
  // record that lies about where the resource is or how long it is.
  std::optional<uint8_t> checksum;
  std::optional<uint32_t> offset;
  std::optional<uint16_t> size;
};

std::vector<uint8_t> buildPop1Archive(const std::vector<ArchiveEntry>& entries);
std::vector<uint8_t> buildPop2Archive(const std::vector<ArchiveEntry>& entries);

// The complement of the 8-bit sum of the bytes.
uint8_t checksumOf(std::span<const uint8_t> data);

// Resource payloads.
// A raw (method 0) image: the 6-byte header, then `body` unchanged. Byte 4 is
// 1 for 8 bits per pixel and 0 otherwise; the flag bit is set.
std::vector<uint8_t> imageResource(int width, int height, int bitsPerPixel, std::span<const uint8_t> body);
// A raw 16-colour image whose body is width/2 bytes per row, every pixel
// `colour`.
std::vector<uint8_t> image16Resource(int width, int height, uint8_t colour);
// A 256-colour second-version image ("image-full") of `pixels` (width x
// height indexes), its body made by the 256-colour encoder.
std::vector<uint8_t> image256Resource(int width, int height, std::span<const uint8_t> pixels);
// A first-version palette: 100 bytes, colours from offset 4 (6-bit values).
std::vector<uint8_t> pop1PaletteResource();
// A second-version palette of 256 or 320 colours (768 or 960 bytes, each at
// most 63).
std::vector<uint8_t> pop2PaletteResource(int colours);
// Sounds: the kind byte, then the payload. A digital sound as the game
// stores it: kind byte 1, the rate (16 bits), the sample count (32 bits),
// 8 (bits per sample), then the samples.
std::vector<uint8_t> digitalSoundResource(uint16_t rate, std::span<const uint8_t> samples);
// A made-up digital sound without that header: kind byte 1 and the samples.
std::vector<uint8_t> waveResource(std::span<const uint8_t> samples);
std::vector<uint8_t> midiResource();  // kind 2 and a minimal MIDI file
std::vector<uint8_t> pcSpeakerResource(std::span<const uint8_t> bytes);
// A 2305-byte first-version level that the detection recognises.
std::vector<uint8_t> levelResource();

}  // namespace kr::testing
