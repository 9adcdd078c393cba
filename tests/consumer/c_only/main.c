/* Classifies a DAT file and exports it through the installed library, from
 * C, and prints both results so that the caller can hold them against the
 * kr program's. The export runs the library's helper threads.
 *
 * Usage: kr_c_only FILE.DAT RESOURCES.XML OUTDIR */
#include <kr/kr.h>
#include <stdio.h>

int main(int argc, char** argv) {
  int code, exported;
  if (argc != 4) {
    fprintf(stderr, "usage: kr_c_only FILE.DAT RESOURCES.XML OUTDIR\n");
    return 2;
  }
  if (krSetOutput(stdout) != stdout) {
    fprintf(stderr, "kr_c_only: krSetOutput does not return its stream\n");
    return 1;
  }
  code = krClassifyDat(argv[1]);
  exported = krExportDatOpt(argv[1], argv[3], argv[2], KR_OPTION_EXPORT | KR_OPTION_FORCE, NULL,
                            NULL, NULL, NULL);
  printf("class %d\nexported %d\n", code, exported);
  return code > 0 && exported > 0 ? 0 : 1;
}
