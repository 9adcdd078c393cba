// The kr program: hands its command line to the driver and returns the exit
// status it gives (see runProgram); the platform keeps its low 8 bits.
#include <string>
#include <vector>

#include "disk/platform.h"
#include "driver/commandline.h"

int main(int argc, char** argv) {
  kr::useBinaryStandardStreams();
  return kr::runProgram(kr::programArguments(argc, argv));
}
