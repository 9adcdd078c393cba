// The one stream for result lines, warnings and verbose lines
// (`outputStream`). It holds no stream until the program, a short entry point
// or krSetOutput sets one; writing through outPrintf before that goes to
// standard output.
#pragma once

#include <cstdio>
#include <string>

namespace kr {

FILE* outputStream();
void setOutputStream(FILE* stream);

// printf to the output stream.
void outPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf appending to `text`.
void appendPrintf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What a decoder says about the resource it decodes ("error, palette
// mismatch ..."): printed on standard output, unless the calling thread is
// collecting its notices for someone else to print in order.
void noticePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Collects the notices of the current thread into `sink` while it lives.
class NoticeCapture {
 public:
  explicit NoticeCapture(std::string& sink);
  ~NoticeCapture();
  NoticeCapture(const NoticeCapture&) = delete;
  NoticeCapture& operator=(const NoticeCapture&) = delete;

 private:
  std::string* previous_;
};

}  // namespace kr
