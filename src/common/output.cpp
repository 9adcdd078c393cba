// The program's output stream.
#include "common/output.h"

#include <cstdarg>
#include <string>

namespace kr {
namespace {
FILE* outputStreamValue = nullptr;
thread_local std::string* noticeSink = nullptr;

void appendFormatted(std::string& text, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (length <= 0) return;
  const size_t at = text.size();
  text.resize(at + static_cast<size_t>(length) + 1);
  std::vsnprintf(text.data() + at, static_cast<size_t>(length) + 1, format, args);
  text.resize(at + static_cast<size_t>(length));
}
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

void appendPrintf(std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  appendFormatted(text, format, args);
  va_end(args);
}

void noticePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (noticeSink != nullptr)
    appendFormatted(*noticeSink, format, args);
  else
    std::vprintf(format, args);
  va_end(args);
}

NoticeCapture::NoticeCapture(std::string& sink) : previous_(noticeSink) { noticeSink = &sink; }

NoticeCapture::~NoticeCapture() { noticeSink = previous_; }

}  // namespace kr
