// The kr program: hands its command line to the driver and returns the exit
// status it gives (see runProgram) in 8 bits, as a POSIX system keeps them,
// so that Windows gives the same numbers (254, not -2).
#include <string>
#include <vector>

#include "disk/platform.h"
#include "driver/commandline.h"

int main(int argc, char** argv) {
  kr::useBinaryStandardStreams();
  return kr::runProgram(kr::programArguments(argc, argv)) & 0xFF;
}
