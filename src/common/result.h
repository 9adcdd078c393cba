// Result codes shared by every module, and the texts the driver prints for
// them ("Result: %s (%d)"). Operations return 0 for success, a negative code
// for a failure, and top-level operations a positive count or class instead
// of 0 where they say so.
#pragma once

#include <string>

namespace kr {

enum ResultCode : int {
  kResultSuccess = 0,
  kResultFailure = -1,  // generic failure without a text of its own
  kResultDatNotFound = -2,
  kResultDatIsDirectory = -3,
  kResultDatReadDenied = -4,
  kResultDatWriteDenied = -5,
  kResultFileNotFound = -6,
  kResultFileIsDirectory = -7,
  kResultFileReadDenied = -8,
  kResultFileWriteDenied = -9,
  kResultInvalidDat = -10,
  kResultMemory = -11,
  kResultXmlAttribute = -12,
  kResultXmlCannotOpen = -13,
  kResultXmlParse = -14,
  kResultXmlAlreadyOpen = -15,
  kResultXmlCannotWrite = -16,
  kResultSyntax = -17,
  kResultExtraction = -18,
  kResultSelectionInForce = -19,
  kResultDirectoryAndFiles = -20,
  kResultRecursiveImport = -21,
  kResultNoFiles = -22,
  kResultNoEntry = -23,      // the DAT reader has no such entry
  kResultChecksum = -24,     // the DAT reader found a wrong checksum byte

  // Codes below -24 have no text; they reach the user as numbers.
  kResultPop1PaletteSize = -25,
  kResultImageDecode = -26,
  kResultImageStream = -27,
  kResultWaveBits = -28,
  kResultWaveRate = -29,
  kResultWaveChannels = -30,
  kResultBmpDepth = -31,
  kResultPaletteColors = -32,
  kResultResourceTooLarge = -33,  // a resource over 65535 bytes cannot be stored
  kResultIndexTooLarge = -34,     // the index of the new archive would not fit
  kResultJascSyntax = -40,
};

// The text printed for a result code: the message of the table for 0 down to
// -23, and the code's own number for every code without a text.
std::string resultText(int code);

}  // namespace kr
