// The system calls of the disk layer on POSIX systems (see platform.h).
#include <signal.h>

#include "disk/platform.h"

namespace kr {

std::vector<std::string> programArguments(int argc, char** argv) { return {argv, argv + argc}; }

void useBinaryStandardStreams() {}

void keepSignalsOffThisThread() {
  sigset_t set;
  sigfillset(&set);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace kr
