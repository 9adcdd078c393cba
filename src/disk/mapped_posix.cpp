// Files read in place. Each live mapping is entered in a fixed table that the
// SIGBUS handler reads without locking or allocating: a fault inside one of
// them (the file was cut short under the mapping) replaces the rest of that
// mapping with zero pages and marks it damaged; any other bus error is handed
// back to the handler there was before. The table and the handler are
// process-wide by nature (a fault reaches the process, not a run); slots are
// claimed with a compare-and-swap, so threads can map files at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "common/result.h"
#include "disk/disk.h"
#include "disk/mapped.h"
#include "disk/place_posix.h"
#include "disk/reading_posix.h"

namespace kr {

namespace {

struct MapSlot {
  std::atomic<int> claimed{0};
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> length{0};  // 0: nothing mapped here
  std::atomic<int> damaged{0};
};

constexpr int kMapSlots = 16;
// Process-wide by nature: a bus error reaches the process, whichever run
// mapped the file, so the handler must see the mappings of every thread.
MapSlot mapSlots[kMapSlots];
// The system's page size, one for the whole process; the handler reads it
// without asking the system.
std::atomic<uintptr_t> pageSize{4096};
// The process's SIGBUS handling before ours: a signal disposition belongs
// to the process, and the handler hands foreign faults back to it.
struct sigaction previousBusAction;
// Whether our handler holds SIGBUS, for the process as a whole: until it
// does, no file is mapped.
std::atomic<bool> busHandlerInstalled{false};

void onBusError(int sig, siginfo_t* info, void*) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  const uintptr_t page = pageSize.load(std::memory_order_relaxed);
  for (MapSlot& slot : mapSlots) {
    const size_t length = slot.length.load(std::memory_order_acquire);
    const uintptr_t start = slot.start.load(std::memory_order_acquire);
    if (length == 0 || address < start || address - start >= length) continue;
    const uintptr_t first = address & ~(page - 1);
    void* zeros = mmap(reinterpret_cast<void*>(first), start + length - first, PROT_READ,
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

int claimSlot() {
  for (int i = 0; i < kMapSlots; ++i) {
    int expected = 0;
    if (mapSlots[i].claimed.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return i;
  }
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

long LoadedFile::open(const FileSource& source) {
  release();
  uint64_t size = 0;
  int code = 0;
  const Fd fd(openForReading(source, size, code));
  if (!fd) return code;

  // Without the handler a file cut short under the mapping would kill the
  // process: such files are read instead.
  const bool mappable = size > 0 && busHandlerInstalled.load(std::memory_order_acquire);
  const int slot = mappable ? claimSlot() : -1;
  if (slot >= 0) {
    // The size at opening is the size read: a file that grows meanwhile is
    // read as it was, one that shrinks reads zeros (and counts as damaged).
    void* mapped = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapped != MAP_FAILED) {
      MapSlot& entry = mapSlots[slot];
      const uintptr_t page = pageSize.load(std::memory_order_relaxed);
      entry.damaged.store(0, std::memory_order_relaxed);
      entry.start.store(reinterpret_cast<uintptr_t>(mapped), std::memory_order_release);
      entry.length.store((static_cast<size_t>(size) + page - 1) & ~(page - 1), std::memory_order_release);
      data_ = static_cast<const uint8_t*>(mapped);
      size_ = static_cast<size_t>(size);
      mappedLength_ = size_;
      slot_ = slot;
      return static_cast<long>(size);
    }
    mapSlots[slot].claimed.store(0, std::memory_order_release);
  }
  // Not mappable: read it whole.
  const long loaded = readOpenFile(source, fd.get(), size, copy_);
  if (loaded < 0) return loaded;
  data_ = copy_.data();
  size_ = static_cast<size_t>(loaded);
  return loaded;
}

void LoadedFile::release() {
  if (mappedLength_ != 0) {
    MapSlot& entry = mapSlots[slot_];
    entry.length.store(0, std::memory_order_release);
    munmap(const_cast<uint8_t*>(data_), mappedLength_);
    entry.start.store(0, std::memory_order_release);
    entry.claimed.store(0, std::memory_order_release);
  }
  data_ = nullptr;
  size_ = 0;
  mappedLength_ = 0;
  slot_ = -1;
  copy_ = std::vector<uint8_t>();
}

void installBusErrorHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) pageSize.store(static_cast<uintptr_t>(page), std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    busHandlerInstalled.store(sigaction(SIGBUS, &action, &previousBusAction) == 0, std::memory_order_release);
  });
}

bool busErrorHandlerInstalled() { return busHandlerInstalled.load(std::memory_order_acquire); }

bool LoadedFile::damaged() const {
  return slot_ >= 0 && mapSlots[slot_].damaged.load(std::memory_order_relaxed) != 0;
}

}  // namespace kr
