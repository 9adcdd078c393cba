// Texts of the result codes.
#include "common/result.h"

#include <array>

namespace kr {
namespace {

// Indexed by minus the code; an empty text means the code prints its number.
// The texts down to -23 are the program's historical messages, kept exactly
// (-19 and -23 have always printed as their numbers).
constexpr std::array<const char*, 41> kResultMessages = {
    "Success",
    "Failure",
    "DAT file not found",
    "Expected DAT file, but a directory was given",
    "DAT file reading permission denied",
    "DAT file writing permission denied",
    "File not found",
    "Expected file, but a directory was given",
    "File reading permission denied",
    "File writing permission denied",
    "Invalid DAT file",
    "Memory error",
    "XML parsing attribute error",
    "Cannot open XML file",
    "XML parsing error",
    "XML file already open",
    "XML file cannot be open",
    "Input line syntax error",
    "Extraction error",
    "-19",
    "You may select one directory to export all DAT files or specify DAT files; both actions are "
    "not allowed",
    "Recursive flag must not be set when you import files",
    "No files selected",
    "-23",
    "Checksum error",
    "Palette resource is not 100 bytes long",
    "Invalid image header or size",
    "Damaged image data",
    "Sound is not 8 bits per sample",
    "Unsupported sound sample rate",
    "Sound is not mono",
    "Image depth does not suit the resource",
    "Wrong number of palette colours",
    "Resource too large for a DAT file",
    "Too many entries for a DAT file index",
    "Colour not in the image's palette",
    "",
    "",
    "",
    "",
    "Invalid JASC palette file",
};

}  // namespace

std::string resultText(int code) {
  if (code <= 0 && code > -static_cast<int>(kResultMessages.size())) {
    const char* text = kResultMessages[static_cast<size_t>(-code)];
    if (text[0] != '\0') return text;
  }
  return std::to_string(code);
}

}  // namespace kr
