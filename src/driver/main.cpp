// The kr program: hands its command line to the driver and returns the last
// result code, which the platform turns into the exit status (code & 0xFF).
#include <string>
#include <vector>

#include "disk/platform.h"
#include "driver/commandline.h"

int main(int argc, char** argv) {
  kr::useBinaryStandardStreams();
  return kr::runProgram(kr::programArguments(argc, argv));
}
