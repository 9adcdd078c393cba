// The line of a resource that failed.
#include "driver/report.h"

#include <cstring>

#include "common/output.h"
#include "common/result.h"

namespace kr {

std::string identityText(const ResourceId& id) {
  return std::to_string(id.value) + ":" +
         std::string(id.index.data(), strnlen(id.index.data(), id.index.size())) + "#" +
         std::to_string(static_cast<unsigned>(id.order));
}

std::string resourceFailureLine(std::string_view archive, const ResourceId& id, std::string_view file,
                                int code, std::string_view detail) {
  std::string line = "kr: " + std::string(archive) + " " + identityText(id);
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

}  // namespace kr
