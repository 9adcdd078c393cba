// The one stream for result lines, warnings and verbose lines
// (`outputStream`). It holds no stream until the program, a short entry point
// or krSetOutput sets one; writing through outPrintf before that goes to
// standard output.
#pragma once

#include <cstdio>

namespace kr {

FILE* outputStream();
void setOutputStream(FILE* stream);

// printf to the output stream.
void outPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kr
