// The one stream for every line the library prints: result lines, warnings,
// verbose lines, what decoders say about a resource and the overwrite
// question (`outputStream`). It is the one piece of state the whole process
// shares, set by the program or by krSetOutput for every thread alike; until
// one is set, lines go to standard output.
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

// printf appending to `text`.
void appendPrintf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kr
