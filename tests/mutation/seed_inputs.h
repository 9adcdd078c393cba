// The inputs that the mutation runs damage: an archive of each version with
// a resource of every type (images stored raw and with each compression
// method), a resources XML that describes most of them (the others are
// left for export to name), and where an export puts each resource's file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kr::mutation {

struct SeedEntry {
  std::string archive;  // "POP1.DAT" or "POP2.DAT"
  int value = 0;
  std::string index;  // section name ("pop1" in the first version)
  bool described = false;
  // The resource's file below the export directory: the XML's path, or the
  // generated name below unknown/ARCHIVE/.
  std::string file;
};

struct SeedInputs {
  std::vector<uint8_t> pop1;
  std::vector<uint8_t> pop2;
  std::string resourcesXml;
  std::vector<SeedEntry> entries;
};

SeedInputs makeSeedInputs();

}  // namespace kr::mutation
