// Fuzzes the resources XML reader, the lookup of one DAT file's resources in
// what it parsed, and the optimiser, fixer and writer on the parsed tree. The
// written file must parse again.
#include <cstdint>
#include <string>

#include "dat/reslist.h"
#include "fuzz_util.h"
#include "objects/types.h"
#include "resdb/parse.h"
#include "resdb/search.h"
#include "resdb/tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = kr::fuzz::writeScratch("resources.xml", data, size);
  kr::ResourcesXml xml(kr::resourceTypeNames());
  kr::ResourceList list = kr::resourceListCreate(0);
  xml.xmlParseFileForResource(path, "game.dat", list);
  list.drop();

  int result = 0;
  std::unique_ptr<kr::Tag> tree = kr::xmlParseFile(path, result);
  if (tree) {
    if (tree->child) kr::xmlOptimizeCommonFactor(tree->child.get());
    kr::resourceTreeFixInheritances(tree);
    std::string out = kr::fuzz::scratchDirectory() + "/optimised.xml";
    if (kr::xmlGenerateFile(out, tree.get()) == 0) {
      int again = 0;
      if (!kr::xmlParseFile(out, again)) __builtin_trap();
    }
  }
  return 0;
}
