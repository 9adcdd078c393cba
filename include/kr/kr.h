/* Kestrand resources: the callable entry points, with C linkage, for front
 * ends other than the kr program. Each call exports, imports, classifies or
 * lists one DAT file; a file string is a DAT path optionally followed by a
 * resource selection after its first "@".
 *
 * Every call works on its own: host threads may call these functions at
 * once, on different DAT files. The settings they share are the output
 * streams of krSetOutput and krSetErrorOutput. No call installs a signal
 * handler or lets a C++ exception out: a failure, running out of memory
 * included, is a negative result code. */
#ifndef KR_KR_H
#define KR_KR_H

#include <stdio.h>

/* KR_API marks the entry points the shared library exports; everything else
 * in it is hidden. The library's own objects are compiled with
 * KR_BUILDING_LIBRARY. A program that links the static library on Windows
 * defines KR_STATIC (kr::kr_static and kr-static.pc do) so that it does not
 * look for the entry points in a DLL. */
#ifndef KR_API
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(KR_BUILDING_LIBRARY)
#define KR_API __declspec(dllexport)
#elif defined(KR_STATIC)
#define KR_API
#else
#define KR_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && __GNUC__ >= 4
#define KR_API __attribute__((visibility("default")))
#else
#define KR_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Option bits for the ...Opt entries. */
#define KR_OPTION_IMPORT 0x001
#define KR_OPTION_CLASSIFY 0x002
#define KR_OPTION_EXPORT 0x004
#define KR_OPTION_BACKUP 0x008
#define KR_OPTION_FORCE 0x010
#define KR_OPTION_RAW 0x080
#define KR_OPTION_RECURSIVE 0x100
#define KR_OPTION_VERBOSE 0x200
#define KR_OPTION_UNKNOWN_ONLY 0x800
#define KR_OPTION_PNG 0x1000 /* export images as indexed PNG files instead of BMP */

/* Sets the stream for every line the library prints (result lines,
 * warnings, verbose lines, what decoders say, the overwrite question), for
 * every thread of the process; NULL means standard output. Returns it. */
KR_API FILE* krSetOutput(FILE* stream);

/* Sets the stream for the lines that say why a resource, a file or an
 * option failed ("kr: ARCHIVE ID FILE: TEXT: DETAIL"), for every thread of
 * the process; NULL means standard error. Returns it. */
KR_API FILE* krSetErrorOutput(FILE* stream);

/* Installs, once for the process, the handlers that the kr program runs
 * with: the removal of the temporary files of unfinished writes on SIGINT,
 * SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ and at exit, and a SIGBUS
 * handler that lets archives be read in place (mapped) safely even when
 * another program shortens them. Without it archives are read into memory.
 * Returns 0. */
KR_API int krInstallSignalHandlers(void);

/* Number of resources exported (0 or more), or a negative result code.
 * Null strings take their defaults ("resources.xml", no author, ...). */
KR_API int krExportDatOpt(const char* datFile, const char* directory,
                          const char* resourcesXmlFile, unsigned int optionFlags,
                          const char* datName, const char* author,
                          const char* backupExtension, const char* format);
KR_API int krExportDat(const char* datFile, const char* directory, const char* resourcesXmlFile);

/* 0, the number of resources that failed (positive), or a negative code. */
KR_API int krImportDatOpt(const char* datFile, const char* directory,
                          const char* resourcesXmlFile, unsigned int optionFlags,
                          const char* datName, const char* backupExtension);
KR_API int krImportDat(const char* datFile, const char* directory, const char* resourcesXmlFile);

/* A classification code (positive) or a negative result code. */
KR_API int krClassifyDat(const char* datFile);

/* One entry of a listing. The texts belong to the library and are valid only
 * during the callback that receives them. */
typedef struct KrEntry {
  int value;               /* the resource number, 0 to 65534 */
  char index[5];           /* index name ("pop1" in first-version archives), NUL-terminated */
  int order;               /* rank of its data in the archive (0 in first-version archives) */
  const char* type;        /* type name: the resources XML's, else what its bytes show;
                              "autodetect" for every entry with KR_OPTION_RAW */
  unsigned long size;      /* stored data bytes */
  int checksumOk;          /* 1 when the checksum byte matches the data, else 0 */
  const char* path;        /* the path the resources XML gives, NULL when it gives none */
  const char* description; /* the XML's description, NULL when it gives none */
} KrEntry;

/* Called for each entry listed; a non-zero return stops the listing. */
typedef int (*KrListCallback)(const KrEntry* entry, void* context);

/* Lists the entries of one DAT file in index order (a file string: its
 * selection restricts the listing; the entries of value 65535 are left out),
 * calling `callback` with each and `context`. The resources XML gives the
 * types, paths and descriptions; like an export, the listing needs it (-13
 * when it cannot be opened). Of the option bits only KR_OPTION_RAW matters.
 * `datName` is the name the XML knows the file by (NULL: the file's own).
 * Returns the number of entries passed to the callback (when the callback
 * stops the listing, the entry it stopped at included), or a negative
 * result code: -2 for a null datFile, -1 for a null callback, or the codes
 * of krExportDatOpt (-10 when the index names an entry outside the file;
 * the entries before it have then been passed already). */
KR_API int krListDat(const char* datFile, const char* resourcesXmlFile, unsigned int optionFlags,
                     const char* datName, KrListCallback callback, void* context);

#ifdef __cplusplus
}
#endif

#endif /* KR_KR_H */
