// The one way the disk layer opens a file to read it whole on POSIX
// systems, shared by the loads of disk_posix.cpp and the in-place opening
// of mapped_posix.cpp. Internal to the POSIX side: its descriptors are the
// system's own.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/disk.h"

namespace kr {

// Opens `source` for reading. Only a regular file is opened: its kind is
// looked at before it is opened, the open does not wait (O_NONBLOCK, cleared
// once it is known to be a regular file) and the open file is looked at
// again. With a confinement the file is reached through the confined walk.
// Returns the descriptor and its size in `size`, or -1 with `code` set: -6
// (not found), -7 (a directory), -8 (not a regular file, or not readable),
// -18 (refused: a link on the way leads outside); `source.why` receives the
// reason in words, but for -6 and -7 only when the code does not say it all
// (a missing file or a directory has nothing to add).
int openForReading(const FileSource& source, uint64_t& size, int& code);

// Reads `fd` from its current position to its end into `data` (the size is
// only a first guess). Returns the bytes read, or -8 (`error` is then the
// system's error number) or -11.
long readWholeFile(int fd, uint64_t sizeGuess, std::vector<uint8_t>& data, int& error);

// The same, telling `source` why when it fails, as mLoadFileArray does.
long readOpenFile(const FileSource& source, int fd, uint64_t sizeGuess, std::vector<uint8_t>& data);

}  // namespace kr
