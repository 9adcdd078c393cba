// Work items made on helper threads and used in order on the calling one:
// the export decodes resources ahead on every spare core while it writes the
// files one by one, in index order, on its own thread.
#pragma once

#include <cstddef>
#include <functional>

namespace kr {

// Calls make(i) for every i in [0, count), on up to `threads` helper threads,
// and use(i) on the calling thread for i = 0, 1, ..., each once make(i) has
// returned. Making runs at most `window` items ahead of using, so at most
// that many made items wait at any time. With no helper threads (or one
// item), make(i) and use(i) simply alternate on the calling thread. An
// exception thrown by make(i) is thrown again from this function in place of
// use(i), after the helpers have stopped.
//
// Each helper thread calls `startHelper` (when given) before its first item:
// the driver passes the disk layer's keepSignalsOffThisThread, so that the
// signals the disk layer cleans up after are always taken by the thread
// that writes the files.
void runPipelined(size_t count, unsigned threads, size_t window, const std::function<void(size_t)>& make,
                  const std::function<void(size_t)>& use, const std::function<void()>& startHelper = {});

// Helper threads worth starting on this machine: one less than its cores,
// at most `most`.
unsigned helperThreads(unsigned most);

}  // namespace kr
