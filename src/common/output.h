// The two streams every line the library prints goes to: the output stream
// for result lines, warnings, verbose lines, what decoders say about a
// resource and the overwrite question (`outputStream`), and the error stream
// for the line that says why a resource failed. They are the pieces of state
// the whole process shares, set by the program or by krSetOutput and
// krSetErrorOutput for every thread alike; until one is set, lines go to
// standard output and standard error.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kr {

FILE* outputStream();
void setOutputStream(FILE* stream);

// printf to the output stream.
void outPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// `text` as it is, to the output stream.
void outWrite(std::string_view text);
// Pushes what the output stream holds to its file, before a question waits.
void flushOutput();

FILE* errorStream();
void setErrorStream(FILE* stream);
// `text` as it is, to the error stream.
void errWrite(std::string_view text);

// printf appending to `text`.
void appendPrintf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kr
