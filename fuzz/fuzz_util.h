// Shared pieces of the fuzz targets: a scratch file on a memory-backed
// directory for readers that take a path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kr::fuzz {

// A directory private to this process, made once.
inline const std::string& scratchDirectory() {
  static const std::string dir = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/kr-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return dir;
}

// Writes the input to `name` in the scratch directory and returns its path.
inline std::string writeScratch(const char* name, const uint8_t* data, size_t size) {
  std::string path = scratchDirectory() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

}  // namespace kr::fuzz
