// The system calls of the disk layer on Windows (see platform.h): the wide-
// character API throughout, paths and arguments turned between UTF-8 and
// UTF-16 at this boundary.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>

#include "disk/platform.h"

namespace kr {

namespace {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, as the system
// itself shows it.
std::string toUtf8(const wchar_t* text, int length) {
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  // The C runtime split the same command line by the same rules: a count
  // that differs means it was not this one (a host that rewrote argv).
  if (count == argc) {
    for (int i = 1; i < count; ++i)
      args[static_cast<size_t>(i)] = toUtf8(wide[i], static_cast<int>(wcslen(wide[i])));
  }
  LocalFree(wide);
  return args;
}

void useBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void keepSignalsOffThisThread() {}

}  // namespace kr
