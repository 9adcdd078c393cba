// What the program asks of the operating system besides files: its
// arguments, its standard streams and the signal mask of its helper
// threads. With the disk layer's headers (disk.h, mapped.h, lock.h,
// aside.h) this is the whole of the program's use of the system; each has a
// POSIX implementation (the *_posix.cpp files) and a Windows one (the
// *_windows.cpp files, on the wide-character API, UTF-16 turned into UTF-8
// at that boundary), and CMake builds the one of the system it builds for.
#pragma once

#include <string>
#include <vector>

namespace kr {

// The program's arguments as UTF-8. POSIX: argv as given. Windows: the
// command line the process was started with, in UTF-16 (argv holds it in the
// console's code page, which cannot spell every file name), split by the
// system's own rules and turned into UTF-8; argv[0] is kept from `argv`.
std::vector<std::string> programArguments(int argc, char** argv);

// Makes the standard streams carry bytes unchanged, so that the program's
// texts are the same bytes on every system. POSIX: nothing to do. Windows:
// binary mode for stdin, stdout and stderr (text mode would write "\r\n" for
// every "\n" and stop reading at a ^Z byte). For the program only: a host of
// the C interface keeps its streams as it set them.
void useBinaryStandardStreams();

// Called first by a thread that writes no files (the helpers of the export
// and the import): it then takes none of the signals that end the program,
// so that the cleanup handler always runs on a thread whose temporary files
// it can see coming and going. The faults a thread's own work can raise
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS) stay
// unblocked: blocked, they would end the process without their handlers.
// Windows has no signals to steer: the console's control handler runs on a
// thread of its own, and nothing is to be done here.
void keepSignalsOffThisThread();

}  // namespace kr
