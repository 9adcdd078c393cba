// Files read in place. Each live mapping is entered in a fixed table that the
// SIGBUS handler reads without locking or allocating: a fault inside one of
// them (the file was cut short under the mapping) replaces the rest of that
// mapping with zero pages and marks it damaged; any other bus error is handed
// back to the handler there was before.
#include "disk/mapped.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "common/result.h"
#include "disk/disk.h"

namespace kr {

namespace {

struct MapSlot {
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> length{0};  // 0: the slot is free
  std::atomic<int> damaged{0};
};

constexpr int kMapSlots = 16;
MapSlot mapSlots[kMapSlots];
uintptr_t pageSize = 4096;
struct sigaction previousBusAction;
bool busHandlerInstalled = false;

extern "C" void onBusError(int sig, siginfo_t* info, void*) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (MapSlot& slot : mapSlots) {
    const size_t length = slot.length.load(std::memory_order_relaxed);
    const uintptr_t start = slot.start.load(std::memory_order_relaxed);
    if (length == 0 || address < start || address - start >= length) continue;
    const uintptr_t page = address & ~(pageSize - 1);
    void* zeros = mmap(reinterpret_cast<void*>(page), start + length - page, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      slot.damaged.store(1, std::memory_order_relaxed);
      return;
    }
  }
  // Not a page of ours: the faulting access, made again on return, meets the
  // previous handling; a bus error sent by another process is passed on.
  sigaction(SIGBUS, &previousBusAction, nullptr);
  if (info->si_code <= 0) raise(sig);
}

bool installBusHandler() {
  if (busHandlerInstalled) return true;
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0) pageSize = static_cast<uintptr_t>(page);
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  busHandlerInstalled = sigaction(SIGBUS, &action, &previousBusAction) == 0;
  return busHandlerInstalled;
}

int freeSlot() {
  for (int i = 0; i < kMapSlots; ++i)
    if (mapSlots[i].length.load(std::memory_order_relaxed) == 0) return i;
  return -1;
}

}  // namespace

LoadedFile::~LoadedFile() { release(); }

LoadedFile::LoadedFile(LoadedFile&& other) noexcept { *this = std::move(other); }

LoadedFile& LoadedFile::operator=(LoadedFile&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mappedLength_ = std::exchange(other.mappedLength_, 0);
    slot_ = std::exchange(other.slot_, -1);
    copy_ = std::move(other.copy_);
    other.copy_.clear();
  }
  return *this;
}

long LoadedFile::open(std::string_view path) {
  release();
  const std::string normalised = repairFolders(path);
  struct stat status;
  if (stat(normalised.c_str(), &status) != 0) return kResultFileNotFound;
  if (S_ISDIR(status.st_mode)) return kResultFileIsDirectory;

  const int slot = S_ISREG(status.st_mode) && status.st_size > 0 ? freeSlot() : -1;
  if (slot >= 0 && installBusHandler()) {
    const int fd = ::open(normalised.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kResultFileReadDenied;
    // The size at opening is the size read: a file that grows meanwhile is
    // read as it was, one that shrinks reads zeros (and counts as damaged).
    const size_t size = static_cast<size_t>(status.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped != MAP_FAILED) {
      MapSlot& entry = mapSlots[slot];
      entry.damaged.store(0, std::memory_order_relaxed);
      entry.start.store(reinterpret_cast<uintptr_t>(mapped), std::memory_order_relaxed);
      entry.length.store((size + pageSize - 1) & ~(pageSize - 1), std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      data_ = static_cast<const uint8_t*>(mapped);
      size_ = size;
      mappedLength_ = size;
      slot_ = slot;
      return static_cast<long>(size);
    }
  }
  // Not mappable: read it whole.
  const long loaded = mLoadFileArray(normalised, copy_);
  if (loaded < 0) return loaded;
  data_ = copy_.data();
  size_ = static_cast<size_t>(loaded);
  return loaded;
}

void LoadedFile::release() {
  if (mappedLength_ != 0) {
    MapSlot& entry = mapSlots[slot_];
    entry.length.store(0, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    munmap(const_cast<uint8_t*>(data_), mappedLength_);
    entry.start.store(0, std::memory_order_relaxed);
  }
  data_ = nullptr;
  size_ = 0;
  mappedLength_ = 0;
  slot_ = -1;
  copy_ = std::vector<uint8_t>();
}

bool LoadedFile::damaged() const {
  return slot_ >= 0 && mapSlots[slot_].damaged.load(std::memory_order_relaxed) != 0;
}

}  // namespace kr
