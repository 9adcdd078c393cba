// A whole file opened for reading in place. Only regular files are opened
// (as every whole-file read of the disk layer does). Once the program has
// installed the bus-error handler below, the file is mapped into memory, so
// that loading it costs neither a copy nor fresh memory however large it is;
// a file system that cannot map, and every file before the handler is there,
// is read into memory instead.
//
// A mapped file that another program shortens while it is mapped would
// normally kill the reader (SIGBUS on the pages past the new end). With the
// handler those pages read as zeros instead, and damaged() turns true, so
// that whatever was read after the change can be refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "disk/disk.h"

namespace kr {

// Installs the SIGBUS handler that makes mapping safe. No library call does
// this by itself: the program does, and a host program may ask for it
// through the C interface. Installing twice changes nothing.
void installBusErrorHandler();
bool busErrorHandlerInstalled();

class LoadedFile {
 public:
  LoadedFile() = default;
  ~LoadedFile();
  LoadedFile(LoadedFile&& other) noexcept;
  LoadedFile& operator=(LoadedFile&& other) noexcept;
  LoadedFile(const LoadedFile&) = delete;
  LoadedFile& operator=(const LoadedFile&) = delete;

  // Opens `source`, releasing what was open before. Returns the file's size
  // (0 for an empty file), or -6 (not found), -7 (a directory), -8 (cannot
  // be read, or not a regular file), -11 (no memory), -18 (refused by its
  // confinement); on error nothing is open and the source's `why` says why.
  long open(const FileSource& source);
  void release();

  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  // True once part of the mapping has been found cut off by the file
  // shrinking since it was opened; those bytes read as zeros.
  bool damaged() const;

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mappedLength_ = 0;   // 0 when the bytes live in `copy_`
  int slot_ = -1;             // place in the registry the bus-error handler reads
  std::vector<uint8_t> copy_;
};

}  // namespace kr
