/* Exports and lists a small first-version archive through the C interface
 * of kr.h, from plain C: two binary resources that no resources XML
 * describes, so they are written under generated names below the export
 * directory.
 *
 * Archive written here (little-endian):
 *   indexOffset u32 | indexSize u16 | (checksum u8 | data)* |
 *   N u16 | N x (value u16 | offset u32 | size u16)
 *
 * Usage: kr_c_api_test SCRATCHDIR */
#include <kr/kr.h>

#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <direct.h>
#define makeDirectory(path) _mkdir(path)
#else
#include <sys/stat.h>
#define makeDirectory(path) mkdir(path, 0777)
#endif

static void put16(unsigned char* p, unsigned v) {
  p[0] = (unsigned char)(v & 0xFF);
  p[1] = (unsigned char)((v >> 8) & 0xFF);
}

static void put32(unsigned char* p, unsigned long v) {
  put16(p, (unsigned)(v & 0xFFFF));
  put16(p + 2, (unsigned)((v >> 16) & 0xFFFF));
}

/* What the listing callback saw; it stops the listing at entry `stopAt`
 * (0: never). */
struct Listed {
  int count;
  int stopAt;
  int values[4];
  unsigned long sizes[4];
  int checksumsOk;
  int typedBinary;
  int withPath;
};

static int collect(const KrEntry* entry, void* context) {
  struct Listed* listed = (struct Listed*)context;
  if (listed->count < 4) {
    listed->values[listed->count] = entry->value;
    listed->sizes[listed->count] = entry->size;
  }
  ++listed->count;
  listed->checksumsOk += entry->checksumOk == 1 && strcmp(entry->index, "pop1") == 0 && entry->order == 0;
  listed->typedBinary += entry->type != NULL && strcmp(entry->type, "binary") == 0;
  listed->withPath += entry->path != NULL || entry->description != NULL;
  return listed->count == listed->stopAt;
}

static int fail(const char* what) {
  fprintf(stderr, "c_api_test: %s\n", what);
  return 1;
}

/* 1 when the file holds exactly `size` bytes equal to `expected`. */
static int fileHolds(const char* path, const unsigned char* expected, size_t size) {
  unsigned char buffer[64];
  size_t got;
  FILE* f = fopen(path, "rb");
  if (f == NULL) return 0;
  got = fread(buffer, 1, sizeof buffer, f);
  fclose(f);
  return got == size && memcmp(buffer, expected, size) == 0;
}

int main(int argc, char** argv) {
  static const unsigned char first[] = {9, 9, 9, 9, 9};
  static const unsigned char second[] = {7, 6, 5, 4, 3, 2};
  unsigned char archive[64];
  char datPath[512], outDir[512], xmlPath[512], expected[600], selected[600];
  size_t at = 6, i;
  unsigned long offsets[2];
  unsigned sum;
  FILE* f;
  int result;

  if (argc != 2) return fail("usage: kr_c_api_test SCRATCHDIR");
  makeDirectory(argv[1]);
  snprintf(datPath, sizeof datPath, "%s/C.DAT", argv[1]);
  snprintf(outDir, sizeof outDir, "%s/out", argv[1]);
  snprintf(xmlPath, sizeof xmlPath, "%s/resources.xml", argv[1]);

  offsets[0] = at;
  for (sum = 0, i = 0; i < sizeof first; ++i) sum += first[i];
  archive[at++] = (unsigned char)~sum;
  memcpy(archive + at, first, sizeof first);
  at += sizeof first;
  offsets[1] = at;
  for (sum = 0, i = 0; i < sizeof second; ++i) sum += second[i];
  archive[at++] = (unsigned char)~sum;
  memcpy(archive + at, second, sizeof second);
  at += sizeof second;
  put32(archive, at);
  put16(archive + 4, 2 + 2 * 8);
  put16(archive + at, 2);
  put16(archive + at + 2, 100);
  put32(archive + at + 4, offsets[0]);
  put16(archive + at + 8, sizeof first);
  put16(archive + at + 10, 101);
  put32(archive + at + 12, offsets[1]);
  put16(archive + at + 16, sizeof second);
  at += 18;

  f = fopen(datPath, "wb");
  if (f == NULL || fwrite(archive, 1, at, f) != at) return fail("cannot write the archive");
  fclose(f);
  f = fopen(xmlPath, "wb");
  if (f == NULL) return fail("cannot write the resources XML");
  fputs("<resources/>", f);
  fclose(f);

  if (krSetOutput(stderr) != stderr) return fail("krSetOutput does not return its stream");
  if (krSetErrorOutput(stderr) != stderr) return fail("krSetErrorOutput does not return its stream");
  result = krExportDatOpt(datPath, outDir, xmlPath, KR_OPTION_EXPORT | KR_OPTION_FORCE, NULL, NULL,
                          NULL, NULL);
  if (result != 2) return fail("the export did not report two resources");
  snprintf(expected, sizeof expected, "%s/unknown/C.DAT/binary002.bin", outDir);
  if (!fileHolds(expected, second, sizeof second)) return fail("binary002.bin is not the second resource");

  /* A selection: only value 100, under the name a full export gives it. */
  snprintf(selected, sizeof selected, "%s@100", datPath);
  snprintf(outDir, sizeof outDir, "%s/one", argv[1]);
  result = krExportDatOpt(selected, outDir, xmlPath, KR_OPTION_EXPORT | KR_OPTION_FORCE, NULL,
                          NULL, NULL, NULL);
  if (result != 1) return fail("the selection did not export one resource");
  snprintf(expected, sizeof expected, "%s/unknown/C.DAT/binary001.bin", outDir);
  if (!fileHolds(expected, first, sizeof first)) return fail("binary001.bin is not the first resource");

  /* The listing: both entries in index order, detected as binary data, with
   * their stored sizes; an XML that describes nothing gives no path. */
  {
    struct Listed listed;
    memset(&listed, 0, sizeof listed);
    result = krListDat(datPath, xmlPath, 0, NULL, collect, &listed);
    if (result != 2 || listed.count != 2) return fail("the listing did not report two entries");
    if (listed.values[0] != 100 || listed.values[1] != 101) return fail("the listing is not in index order");
    if (listed.sizes[0] != sizeof first || listed.sizes[1] != sizeof second)
      return fail("the listing does not give the stored sizes");
    if (listed.checksumsOk != 2 || listed.typedBinary != 2 || listed.withPath != 0)
      return fail("the listing does not describe the entries as they are");
    /* A selection, and a callback that stops at the first entry. */
    memset(&listed, 0, sizeof listed);
    listed.stopAt = 1;
    if (krListDat(datPath, xmlPath, 0, NULL, collect, &listed) != 1 || listed.count != 1)
      return fail("a non-zero callback answer does not stop the listing");
    memset(&listed, 0, sizeof listed);
    if (krListDat(selected, xmlPath, 0, NULL, collect, &listed) != 1 || listed.values[0] != 100)
      return fail("the listing does not apply the selection");
    if (krListDat(datPath, xmlPath, 0, NULL, NULL, NULL) != -1) return fail("a null callback is not -1");
    if (krListDat(NULL, xmlPath, 0, NULL, collect, &listed) != -2) return fail("a null DAT path is not -2");
    if (krListDat(datPath, "missing.xml", 0, NULL, collect, &listed) != -13)
      return fail("a listing without its resources XML is not -13");
  }

  /* Errors come back as result codes. */
  if (krExportDatOpt(selected, outDir, "missing.xml", KR_OPTION_EXPORT, NULL, NULL, NULL, NULL) != -13)
    return fail("a missing resources XML is not -13");
  if (krClassifyDat(datPath) != 1) return fail("the archive does not classify as binary only");
  if (krClassifyDat(NULL) != -2) return fail("a null path is not -2");
  printf("c_api_test passed\n");
  return 0;
}
