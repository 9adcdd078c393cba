// The program's output stream.
#include "common/output.h"

#include <cstdarg>

namespace kr {
namespace {
FILE* outputStreamValue = nullptr;
}  // namespace

FILE* outputStream() { return outputStreamValue; }

void setOutputStream(FILE* stream) { outputStreamValue = stream; }

void outPrintf(const char* format, ...) {
  FILE* stream = outputStreamValue != nullptr ? outputStreamValue : stdout;
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
}

}  // namespace kr
