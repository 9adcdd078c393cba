// The line of a resource that failed.
#include "driver/report.h"

#include "common/memory.h"
#include "common/output.h"
#include "common/result.h"
#include "disk/disk.h"

namespace kr {

// The index is written as the name indexNameText gives it, while value and order stay decimal
// numbers: value 100 and order 0 give "100:", the name, then "#0".
std::string identityText(const ResourceId& id) {
  return std::to_string(id.value) + ":" + std::string(indexNameText(id.index)) + "#" +
         std::to_string(static_cast<unsigned>(id.order));
}

std::string errorInFileLine(std::string_view name, int code) {
  std::string line;
  // %s needs a zero-terminated string, which a string_view does not promise, so the name is copied
  // into a std::string that lives until the call returns.
  appendPrintf(line, "Error in file %s (code %d)\n", std::string(name).c_str(), code);
  return line;
}

std::string pathBelow(std::string_view directory, std::string_view path) {
  return repairFolders(std::string(directory) + "/" + std::string(path));
}

std::string missingFileReason(std::string_view path) {
  // The path is looked up when this is called, so the answer describes the disk after the failed
  // read, not during it. The empty default lets the line builders drop the detail.
  switch (isDir(path)) {
    case 2:
      return "no such file";
    case 1:
      return "a directory is in its place";
    default:
      return "";
  }
}

std::string resourceFailureLine(std::string_view archive, const ResourceId& id, std::string_view file,
                                int code, std::string_view detail) {
  std::string line = "kr: " + std::string(archive) + " " + identityText(id);
  // The space belongs to the file name, so an empty name leaves no gap before the colon: "kr:
  // a.dat 100:NAME#0: TEXT".
  if (!file.empty()) line += " " + std::string(file);
  line += ": " + resultText(code);
  if (!detail.empty()) line += ": " + std::string(detail);
  line += "\n";
  return line;
}

void reportResourceFailure(std::string_view archive, const ResourceId& id, std::string_view file, int code,
                           std::string_view detail) {
  errWrite(resourceFailureLine(archive, id, file, code, detail));
}

std::string fileFailureLine(std::string_view file, int code, std::string_view detail) {
  // Unlike resourceFailureLine, which still gives a line without detail, this one would only
  // repeat the text of the result line.
  if (detail.empty()) return {};
  return "kr: " + std::string(file) + ": " + resultText(code) + ": " + std::string(detail) + "\n";
}

void reportFileFailure(std::string_view file, int code, std::string_view detail) {
  const std::string line = fileFailureLine(file, code, detail);
  if (!line.empty()) errWrite(line);
}

Confinement exportConfinement(std::string_view directory) {
  return Confinement{directory.empty() ? std::string_view(".") : directory, "export directory"};
}

Confinement importConfinement(std::string_view directory) {
  return Confinement{directory.empty() ? std::string_view(".") : directory, "import directory"};
}

void reportEntriesLeftOut(std::string_view file, int entries) {
  // Zero and negative counts print nothing; 1 gives "1 entry" and 2 gives "2 entries".
  if (entries <= 0) return;
  errWrite("kr: " + std::string(file) + ": " + std::to_string(entries) +
           (entries == 1 ? " entry" : " entries") +
           " of the old archive not described in the resources XML, left out of the new one\n");
}

}  // namespace kr
