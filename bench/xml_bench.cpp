// Speed of the resources XML: parsing a generated file of N and 2N items
// (20,000 and 40,000) spread over four DAT files, and loading one DAT file's
// resources from it -- parse and lookup together, and the lookup alone over
// the cached tree -- each in pairs of the two sizes (bench_growth.h). The
// items come in no particular order of identity, as hand-edited files do, so
// the resource list receives unsorted insertions.
//
//   build-rel/bench/xml_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <numeric>

#include "bench_data.h"
#include "bench_growth.h"
#include "resdb/parse.h"
#include "resdb/search.h"

namespace kr::bench {
namespace {

constexpr int kDatFiles = 4;

std::string itemsXml(int items) {
  std::mt19937 rng(static_cast<uint32_t>(items));
  std::vector<int> order(static_cast<size_t>(items));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  const char* indexes[] = {"shap", "scr", "pals", "shpl"};
  std::string xml = "<?xml version=\"1.0\"?>\n<resources>\n";
  for (int f = 0; f < kDatFiles; ++f) {
    xml += "\t<folder name=\"Archive " + std::to_string(f) + "\" file=\"D" + std::to_string(f) +
           ".DAT\" path=\"d" + std::to_string(f) + "\" type=\"image\" palette=\"1\">\n";
    for (int k = f; k < items; k += kDatFiles) {
      const int n = order[static_cast<size_t>(k)];
      xml += "\t\t<item value=\"" + std::to_string(n % 60000) + "\" index=\"" + indexes[n % 4] + "\" order=\"" +
             std::to_string(n) + "\" path=\"res" + std::to_string(n) + ".bmp\" desc=\"resource " +
             std::to_string(n) + "\">Resource " + std::to_string(n) + "</item>\n";
    }
    xml += "\t</folder>\n";
  }
  return xml + "</resources>\n";
}

const std::string& xmlFile(int items) {
  static std::map<int, std::string> made;
  auto found = made.find(items);
  if (found != made.end()) return found->second;
  const std::string path = freshDir("xml") + "/resources.xml";
  writeText(path, itemsXml(items));
  return made.emplace(items, path).first->second;
}

size_t listSize(ResourceList& list) {
  size_t n = 0;
  list.forEach([&](const ResourceInfo&) { ++n; });
  return n;
}

void BM_XmlParse(benchmark::State& state) {
  pairedRun(state, static_cast<int>(state.range(0)), [](int items) {
    const std::string& path = xmlFile(items);
    int result = 0;
    std::unique_ptr<Tag> tree;
    const double seconds = timed([&] { tree = xmlParseFile(path, result); });
    if (!tree || result != 0) fail("parse gave " + std::to_string(result));
    freeParsedStructure(tree);
    return seconds;
  });
}

// Loads D2.DAT's resources from the file of `items` items and checks them;
// returns the seconds of the load alone (freeing the list is not part of it).
double loadOnce(ResourcesXml& xml, int items) {
  const std::optional<std::string> path = xmlFile(items);
  ResourceList list = resourceListCreate(0);
  int result = 0;
  const double seconds = timed([&] { result = xml.xmlParseFileForResource(path, "D2.DAT", list); });
  if (result != 0) fail("lookup failed");
  if (listSize(list) != static_cast<size_t>(items / kDatFiles)) fail("lookup found the wrong items");
  list_drop(list);
  return seconds;
}

void BM_XmlParseAndLoadOneDat(benchmark::State& state) {
  ResourcesXml xml(resourceTypeNames());
  pairedRun(state, static_cast<int>(state.range(0)), [&](int items) {
    xml.freeXmlCache();
    return loadOnce(xml, items);
  });
}

// The cache holds one file's tree, so each turn parses its file first,
// untimed, and then times a few lookups over the cached tree.
void BM_XmlLoadOneDatCached(benchmark::State& state) {
  constexpr int kLookups = 4;
  ResourcesXml xml(resourceTypeNames());
  pairedRun(state, static_cast<int>(state.range(0)), [&](int items) {
    xml.freeXmlCache();
    loadOnce(xml, items);
    double seconds = 0;
    for (int i = 0; i < kLookups; ++i) seconds += loadOnce(xml, items);
    return seconds / kLookups;
  });
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("items")->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_XmlParse)->Apply(sizes);
BENCHMARK(BM_XmlParseAndLoadOneDat)->Apply(sizes);
BENCHMARK(BM_XmlLoadOneDatCached)->Apply(sizes);

}  // namespace
}  // namespace kr::bench

BENCHMARK_MAIN();
