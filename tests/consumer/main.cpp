// Classifies the DAT file named on the command line through the installed
// library and prints the class code.
#include <kr/kr.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kr_consumer FILE.DAT\n");
    return 2;
  }
  krSetOutput(stdout);
  int code = krClassifyDat(argv[1]);
  std::printf("class %d\n", code);
  return code > 0 ? 0 : 1;
}
