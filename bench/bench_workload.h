// Shared by the export and import benchmarks: one generated picture archive
// per (version, level, count), its resources XML and a reference export of
// it, made once per program and kept until exit.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_data.h"
#include "common/options.h"
#include "common/output.h"
#include "driver/kr.h"
#include "kr/kr.h"

namespace kr::bench {

struct Workload {
  std::string dat;        // the archive
  std::string xml;        // its resources XML
  std::string exported;   // a reference export of it (the import's input)
  std::vector<std::pair<std::string, size_t>> files;  // exported files, relative, with sizes
  std::vector<std::string> dirs;                       // directories of the export, relative
  size_t bytes = 0;                                    // total size of the exported files
};

inline void quietOutput() {
  static FILE* null = [] {
    FILE* f = std::fopen("/dev/null", "w");
    if (f == nullptr) fail("cannot open /dev/null");
    return f;
  }();
  setOutputStream(null);
}

// A session as the program runs it: archives mapped in place.
inline Session programSession() {
  ::krInstallSignalHandlers();
  return Session{};
}

inline int exportTo(const Workload& w, const std::string& directory) {
  Session session = programSession();
  return krExportDatOpt(session, w.dat, directory, w.xml, exportFlag | forceFlag, std::string("BENCH.DAT"),
                        std::nullopt, std::nullopt, std::nullopt);
}

inline const Workload& workload(int version, int level, int count) {
  static std::map<std::tuple<int, int, int>, Workload> made;
  auto key = std::make_tuple(version, level, count);
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  quietOutput();
  const std::string dir = freshDir("workload");
  Workload w;
  w.dat = dir + "/BENCH.DAT";
  w.xml = dir + "/resources.xml";
  w.exported = dir + "/exported";
  writePictureArchive(w.dat, version, count, level);
  writeText(w.xml, pictureXml("BENCH.DAT", version, count));
  const int exportedCount = exportTo(w, w.exported);
  if (exportedCount != count) fail("reference export gave " + std::to_string(exportedCount));
  namespace fs = std::filesystem;
  for (const auto& e : fs::recursive_directory_iterator(w.exported)) {
    const std::string relative = fs::relative(e.path(), w.exported).string();
    if (e.is_directory()) {
      w.dirs.push_back(relative);
    } else {
      w.files.emplace_back(relative, static_cast<size_t>(e.file_size()));
      w.bytes += static_cast<size_t>(e.file_size());
    }
  }
  if (w.files.size() < static_cast<size_t>(count)) fail("reference export wrote too few files");
  return made.emplace(key, std::move(w)).first->second;
}

}  // namespace kr::bench
