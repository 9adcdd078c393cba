// The program's output stream.
#include "common/output.h"

#include <atomic>
#include <cstdarg>

namespace kr {
namespace {

// Process-wide by nature: the stream krSetOutput (or the program) chooses is
// shared by the whole process, every thread and session printing to it.
// Atomic so that a thread setting it never races one printing.
std::atomic<FILE*> outputStreamValue{nullptr};
// Process-wide by nature, likewise: the stream krSetErrorOutput chooses is
// shared by the whole process.
std::atomic<FILE*> errorStreamValue{nullptr};

// The stream set, else the standard one it stands in for.
FILE* streamOr(const std::atomic<FILE*>& value, FILE* standard) {
  FILE* s = value.load(std::memory_order_acquire);
  return s != nullptr ? s : standard;
}

FILE* stream() { return streamOr(outputStreamValue, stdout); }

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

FILE* outputStream() { return outputStreamValue.load(std::memory_order_acquire); }

void setOutputStream(FILE* s) { outputStreamValue.store(s, std::memory_order_release); }

void outPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stream(), format, args);
  va_end(args);
}

void outWrite(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream());
}

void flushOutput() { std::fflush(stream()); }

FILE* errorStream() { return errorStreamValue.load(std::memory_order_acquire); }

void setErrorStream(FILE* s) { errorStreamValue.store(s, std::memory_order_release); }

void errWrite(std::string_view text) {
  FILE* s = streamOr(errorStreamValue, stderr);
  // The lines before it on the output stream come first when both reach
  // one terminal.
  std::fflush(stream());
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), s);
  std::fflush(s);
}

void appendPrintf(std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  appendFormatted(text, format, args);
  va_end(args);
}

}  // namespace kr
