// The optimiser's promise on random trees: whatever the resources XML holds,
// optimising it (and tidying it as the log of undescribed resources does)
// leaves every DAT file's lookup as it was, so an export before and after
// gives the same files. Trees are drawn from small pools of values, so that
// common factors and splits happen often; a failing tree is shrunk to the
// smallest one that still fails and printed with its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dat/reslist.h"
#include "objects/types.h"
#include "resdb/parse.h"
#include "resdb/search.h"
#include "resdb/tree.h"
#include "support/files.h"

namespace kr {
namespace {

// A tree as written in the file, before the reader copies inherited values
// in and composes paths.
struct Node {
  std::string element;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::optional<std::string> text;
  std::vector<Node> children;
};

void appendXml(const Node& node, int depth, std::string& out) {
  out += std::string(static_cast<size_t>(depth), ' ') + "<" + node.element;
  for (const auto& [name, value] : node.attributes) out += " " + name + "=\"" + value + "\"";
  if (node.children.empty() && !node.text) {
    out += " />\n";
    return;
  }
  out += ">";
  if (node.text) out += *node.text;
  if (!node.children.empty()) {
    out += "\n";
    for (const Node& child : node.children) appendXml(child, depth + 1, out);
    out += std::string(static_cast<size_t>(depth), ' ');
  }
  out += "</" + node.element + ">\n";
}

std::string xmlOf(const Node& root) {
  std::string out;
  appendXml(root, 0, out);
  return out;
}

size_t countNodes(const Node& node) {
  size_t n = 1;
  for (const Node& c : node.children) n += countNodes(c);
  return n;
}

// Draws random trees. Each folder picks, per attribute, one or two values of
// the pool and how often its children carry one, so that siblings share
// values the way real files do.
class TreeMaker {
 public:
  explicit TreeMaker(unsigned seed) : random_(seed) { budget_ = 10 + below(100); }

  Node root() {
    Node root{"resources", {}, {}, {}};
    if (chance(0.3)) root.attributes.push_back({"path", pick({"base", "b/c", ""})});
    if (chance(0.2)) root.attributes.push_back({"version", "build-2"});
    if (chance(0.15)) root.attributes.push_back({"palette", pick({"1", "2"})});
    fillChildren(root, 1);
    return root;
  }

 private:
  struct Pool {
    const char* attribute;
    std::vector<const char*> values;
    double onFolders;  // how often a folder names one itself
  };

  // Palettes and index names are read case-sensitively, types and file
  // names without regard to case; flags "16" and "0x10" are the same number.
  const std::vector<Pool> kPools = {
      {"file", {"a.dat", "A.DAT", "b.dat"}, 0.35},
      {"index", {"shape", "shap", "pop1", "Screen", "screen"}, 0.35},
      {"order", {"0", "1", "first"}, 0.15},
      {"palette", {"1", "2", "monochrome", "Monochrome"}, 0.3},
      {"paletteindex", {"shape palette", "shpl", "pop1"}, 0.2},
      {"paletteorder", {"0", "2"}, 0.15},
      {"type", {"image", "IMAGE", "wave", "binary", "level"}, 0.3},
      {"flags", {"0x10", "16", "0", "8"}, 0.2},
      {"colors", {"2", "256"}, 0.1},
  };
  const std::vector<const char*> kFolderPaths = {"f0", "f1", "", "d/e", "f0/"};
  const std::vector<const char*> kItemPaths = {"x.bin", "y.bin", "s/z.bin", "", "f0", "s/"};

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  template <class T>
  T pick(const std::vector<T>& values) {
    return values[below(values.size())];
  }
  const char* pick(std::initializer_list<const char*> values) {
    return pick(std::vector<const char*>(values));
  }

  // What a folder's children draw from: per pool, its values and their
  // presence.
  struct Local {
    std::vector<const char*> values;
    double presence = 0;
  };

  std::vector<Local> localPools() {
    std::vector<Local> local;
    for (const Pool& pool : kPools) {
      Local l;
      size_t distinct = chance(0.5) ? 1 : 2;
      for (size_t i = 0; i < distinct; ++i) l.values.push_back(pick(pool.values));
      static constexpr double kPresence[] = {0, 0.3, 0.7, 0.9, 1};
      l.presence = kPresence[below(5)];
      local.push_back(l);
    }
    return local;
  }

  void fillChildren(Node& parent, int depth) {
    // Now and then a folder big enough to split.
    size_t count = chance(depth <= 2 ? 0.3 : 0.1) ? 12 + below(12) : below(6);
    std::vector<Local> local = localPools();
    for (size_t i = 0; i < count && budget_ > 0; ++i) {
      --budget_;
      const bool folder = depth < 4 && chance(depth == 1 ? 0.6 : 0.2);
      // Element names are read without regard to case; a folder may carry
      // a value (it is no resource, and paths inside it start afresh).
      Node child{folder ? "folder" : chance(0.1) ? "ITEM" : "item", {}, {}, {}};
      for (size_t p = 0; p < kPools.size(); ++p) {
        const double presence = folder ? kPools[p].onFolders : local[p].presence;
        if (chance(presence)) child.attributes.push_back({kPools[p].attribute, pick(local[p].values)});
      }
      if (folder) {
        if (chance(0.6)) child.attributes.push_back({chance(0.8) ? "path" : "external", pick(kFolderPaths)});
        if (chance(0.2)) child.attributes.push_back({"name", "group"});
        if (chance(0.05)) child.attributes.push_back({"value", "7"});
        fillChildren(child, depth + 1);
      } else {
        // Values mostly unique, now and then one given twice.
        std::string value =
            values_.empty() || chance(0.9) ? std::to_string(values_.size() + 1) : pick(values_);
        values_.push_back(value);
        child.attributes.push_back({"value", value});
        if (chance(0.6)) child.attributes.push_back({chance(0.9) ? "path" : "external", pick(kItemPaths)});
        if (chance(0.3)) child.attributes.push_back({"number", pick({"1", "2"})});
        if (chance(0.3)) child.attributes.push_back({"desc", pick({"one", "two"})});
        if (chance(0.3)) child.text = "Title";
        // Now and then an item holds items of its own.
        if (depth < 4 && chance(0.03)) fillChildren(child, depth + 1);
      }
      parent.children.push_back(std::move(child));
    }
  }

  std::mt19937 random_;
  size_t budget_;  // tags still to make
  std::vector<std::string> values_;
};

std::string collapsed(const std::string& path) {
  std::string out;
  for (char c : path)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  return out;
}

std::string described(const ResourceInfo& r) {
  char line[200];
  std::snprintf(line, sizeof line, "%d %s %d pal %d %s %d type %d number %d flags %ld ", r.id.value,
                r.id.index.data(), r.id.order, r.paletteId.value, r.paletteId.index.data(), r.paletteId.order,
                r.type, r.number, r.flags);
  // The disk layer takes a run of separators as one.
  return line + r.desc.value_or("-") + " " + r.name.value_or("-") + " " + (r.path ? collapsed(*r.path) : "-");
}

// What the XML gives the export of each DAT file: every record of its list,
// and, for each identity, the description that joins a DAT entry of it (the
// later of two equal ones).
std::string lookups(const std::string& xmlFile) {
  std::string out;
  ResourcesXml resources(resourceTypeNames());
  for (const char* dat : {"a.dat", "b.dat"}) {
    ResourceList list = resourceListCreate(1);
    const int result = resources.xmlParseFileForResource(xmlFile, dat, list);
    if (result != 0) return "lookup failed with " + std::to_string(result);
    std::vector<std::string> records;
    std::vector<ResourceId> ids;
    for (ResourceInfo* r = list.firstCursor(); r; r = list.nextCursor()) {
      records.push_back(described(*r));
      ids.push_back(r->id);
    }
    std::sort(records.begin(), records.end());
    out += std::string(dat) + ":\n";
    for (const std::string& r : records) out += "  " + r + "\n";
    for (const ResourceId& id : ids) {
      ResourceInfo entry;
      entry.id = id;
      resourceListAddInfo(list, entry);
      out += "  found " + described(entry) + "\n";
    }
    list.drop();
  }
  return out;
}

// The two ways the program rewrites a resources XML file: --xml-optimize,
// and the tidying of the kept part of the log of undescribed resources.
enum class Rewrite { kXmlOptimize, kLogTidy };

// Rewrites `in` into `out`; false when a step failed.
bool rewrite(const std::string& in, const std::string& out, Rewrite how) {
  int result = 1;
  std::unique_ptr<Tag> tree = xmlParseFile(in, result);
  if (result != 0 || !tree) return false;
  xmlOptimizeCommonFactor(tree->child.get());
  if (how == Rewrite::kLogTidy) xmlOptimizeCommonFactor(tree.get());
  resourceTreeFixInheritances(tree);
  return xmlGenerateFile(out, tree.get()) == 0;
}

struct Outcome {
  bool holds = true;
  std::string before, after, rewritten;
};

// Writes the tree, rewrites it twice and compares the lookups of the
// original, the rewritten and the twice rewritten file.
Outcome check(const Node& root, Rewrite how, const testing::TempDir& dir) {
  Outcome o;
  const std::string in = dir.file("in.xml"), once = dir.file("once.xml"), twice = dir.file("twice.xml");
  testing::writeFile(in, xmlOf(root));
  o.before = lookups(in);
  if (!rewrite(in, once, how) || !rewrite(once, twice, how)) {
    o.holds = false;
    o.after = "(rewriting failed)";
    return o;
  }
  o.rewritten = testing::readText(once);
  o.after = lookups(once);
  if (o.after == o.before) {
    o.after = lookups(twice);
    if (o.after != o.before) o.rewritten = testing::readText(twice);
  }
  o.holds = o.after == o.before;
  return o;
}

// Removes tags and attributes one at a time while the promise still fails,
// until nothing more can go.
Node shrink(Node root, const std::function<bool(const Node&)>& fails) {
  auto nodeAt = [](Node& top, const std::vector<size_t>& path) {
    Node* n = &top;
    for (size_t i : path) n = &n->children[i];
    return n;
  };
  for (bool changed = true; changed;) {
    changed = false;
    // Every tag by its path of child positions, in document order.
    std::vector<std::vector<size_t>> paths{{}};
    std::function<void(const Node&, std::vector<size_t>&)> walk = [&](const Node& n,
                                                                      std::vector<size_t>& at) {
      for (size_t i = 0; i < n.children.size(); ++i) {
        at.push_back(i);
        paths.push_back(at);
        walk(n.children[i], at);
        at.pop_back();
      }
    };
    std::vector<size_t> at;
    walk(root, at);
    // Last first: what is removed never moves the tags still to be tried.
    for (auto p = paths.rbegin(); p != paths.rend(); ++p) {
      if (!p->empty()) {
        Node candidate = root;
        Node* owner = nodeAt(candidate, std::vector<size_t>(p->begin(), p->end() - 1));
        owner->children.erase(owner->children.begin() + static_cast<long>(p->back()));
        if (fails(candidate)) {
          root = std::move(candidate);
          changed = true;
          continue;
        }
      }
      for (size_t a = nodeAt(root, *p)->attributes.size() + 1; a-- > 0;) {
        Node candidate = root;
        Node* target = nodeAt(candidate, *p);
        if (a < target->attributes.size()) {
          target->attributes.erase(target->attributes.begin() + static_cast<long>(a));
        } else if (target->text) {
          target->text.reset();
        } else {
          continue;
        }
        if (fails(candidate)) {
          root = std::move(candidate);
          changed = true;
        }
      }
    }
  }
  return root;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(TreePromise, RandomTreesDescribeTheSameAfterRewriting) {
  constexpr unsigned kSeeds = 300;
  testing::TempDir dir;
  // The pools must make the optimiser work, or the test proves nothing.
  size_t split = 0, factored = 0, resources = 0;
  for (Rewrite how : {Rewrite::kXmlOptimize, Rewrite::kLogTidy}) {
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
      const Node root = TreeMaker(seed).root();
      const Outcome outcome = check(root, how, dir);
      if (!outcome.holds) {
        const Node smallest =
            shrink(root, [&](const Node& candidate) { return !check(candidate, how, dir).holds; });
        const Outcome small = check(smallest, how, dir);
        ADD_FAILURE() << (how == Rewrite::kXmlOptimize ? "--xml-optimize" : "the log's tidying") << ", seed "
                      << seed << " (" << countNodes(root) << " tags, smallest failing "
                      << countNodes(smallest) << "):\n"
                      << xmlOf(smallest) << "rewritten as:\n"
                      << small.rewritten << "lookups before:\n"
                      << small.before << "after:\n"
                      << small.after;
        return;
      }
      // A split adds folders; moving common values up leaves fewer values.
      const std::string original = xmlOf(root);
      split += occurrences(outcome.rewritten, "<folder") > occurrences(original, "<folder");
      factored += occurrences(outcome.rewritten, "=\"") < occurrences(original, "=\"");
      resources += outcome.before.find("found") != std::string::npos;
    }
  }
  // Of the 2 * kSeeds rewritings (about 120 split, 420 move values up, 460
  // describe resources).
  EXPECT_GT(split, kSeeds / 10);
  EXPECT_GT(factored, kSeeds);
  EXPECT_GT(resources, kSeeds);
}

}  // namespace
}  // namespace kr
