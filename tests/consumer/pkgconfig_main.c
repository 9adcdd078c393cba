/* Classifies the DAT file named on the command line through the installed
 * library, built with the flags pkg-config gives. */
#include <kr/kr.h>
#include <stdio.h>

int main(int argc, char** argv) {
  int code;
  if (argc != 2) {
    fprintf(stderr, "usage: kr_pkgconfig FILE.DAT\n");
    return 2;
  }
  krSetOutput(stdout);
  code = krClassifyDat(argv[1]);
  printf("class %d\n", code);
  return code > 0 ? 0 : 1;
}
