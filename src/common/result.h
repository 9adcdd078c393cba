// Result codes shared by every module, and the texts the driver prints for
// them ("Result: %s (%d)"). Operations return 0 for success, a negative code
// for a failure, and top-level operations a positive count or class instead
// of 0 where they say so.
//
// Codes that carry a second meaning besides the one their name gives:
//   -1   any failure without a code of its own (a record of the wrong kind,
//        rows that do not fit their header, a disk write that failed)
//   -8   also "these bytes are no file of that format": a BMP, WAV, JASC or
//        PLV file that does not parse is reported as unreadable
//   -14  also a second-version palette holding a value above 63
//   -18  also a resource whose path is refused (a ".." component, or a name
//        the format cannot make): kResultRefusedPath
//   -23  the archive reader's answer for an entry that is not there or lies
//        outside the file; the walks turn it into -10
//   -24  the archive reader's answer for a wrong checksum byte; the walks
//        turn it into a warning
#pragma once

#include <string>

namespace kr {

enum ResultCode : int {
  kResultSuccess = 0,
  kResultFailure = -1,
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
  kResultNoEntry = -23,
  kResultChecksum = -24,
  kResultPop1PaletteSize = -25,
  kResultImageDecode = -26,
  kResultImageStream = -27,
  kResultWaveBits = -28,
  kResultWaveRate = -29,
  kResultWaveChannels = -30,
  kResultBmpDepth = -31,
  kResultPaletteColors = -32,
  kResultResourceTooLarge = -33,
  kResultIndexTooLarge = -34,
  kResultColourNotInPalette = -35,
  kResultJascSyntax = -40,

  kResultRefusedPath = kResultExtraction,
};

// The text printed for a result code: every code above has one; any other
// number is printed as itself.
std::string resultText(int code);

}  // namespace kr
