// Mutation runs of the whole kr program.
//
// The seed inputs are an archive of each version holding every resource
// type, a resources XML describing most of their resources, and an export of
// both made by kr itself (BMP and PNG images, WAV sounds, JASC palettes with
// their companions, PLV levels, MID music, raw data and the log of the
// undescribed resources). Each run damages one of these files with a few
// seeded mutations (see mutation/mutator.h) and runs the built kr on it once,
// in a fresh scratch tree, with standard input empty: a classification, an
// export, a full import or a partial import (ARCHIVE@SELECTION), with the
// resources XML or with the export's log as the XML.
//
// A run passes when kr
//   - ends by itself within the time limit, not by a signal, and reports no
//     sanitizer error;
//   - prints exactly one result line, as the last line of its run, whose code
//     agrees with the text before it and with the exit status (0, 1, a class
//     code, or a result code mod 256), and writes nothing to standard error
//     but its own "kr: " lines;
//   - changes nothing but what its mode writes: an export only below the
//     export directory, an import only the archive, a classification
//     nothing; a sibling directory beside the working directory stays as it
//     was, and no temporary file is left anywhere;
//   - after an import, leaves the archive as it was when the import failed
//     as a whole, and otherwise either as it was or readable entry by entry;
//     a partial import that read a damaged file of the export leaves every
//     entry it did not select as it was.
//
// Run K of seed N is the same case whatever else is run (and however many
// run at a time, --jobs), so a failure is replayed alone with
// --seed=N --replay=K. Each failing case is also written out (the damaged
// tree, the command and what went wrong) below --failures; absolute paths
// that a damaged XML names lead into that copy's own sibling directory.
//
// Usage: kr_mutation_runs [--seed=N] [--runs=M] [--first=K] [--replay=K]
//                         [--timeout=SECONDS] [--jobs=J] [--failures=DIR]
//                         [--max-failures=F] [--kr=PATH] [--verbose]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/result.h"
#include "dat/classify.h"
#include "dat/dat.h"
#include "mutation/mutator.h"
#include "mutation/seed_inputs.h"
#include "support/bytes.h"
#include "support/files.h"

namespace kr::mutation {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Trees of files and directories, by path relative to their root.

struct Node {
  bool directory = false;
  Bytes content;
  bool operator==(const Node&) const = default;
};
using Tree = std::map<std::string, Node>;

Tree snapshot(const std::string& root) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = fs::relative(it->path(), root).generic_string();
    Node node;
    if (it->is_symlink()) {
      node.content = testing::text("symlink to " + fs::read_symlink(it->path()).string());
    } else if (it->is_directory()) {
      node.directory = true;
    } else {
      node.content = testing::readFile(it->path().string());
    }
    tree[name] = std::move(node);
  }
  return tree;
}

void writeTree(const std::string& root, const Tree& tree) {
  fs::create_directories(root);
  for (const auto& [name, node] : tree) {
    const fs::path path = fs::path(root) / name;
    if (node.directory) {
      fs::create_directories(path);
    } else {
      fs::create_directories(path.parent_path());
      testing::writeFile(path.string(), node.content);
    }
  }
}

// Whether `name` is one of the disk layer's temporary files, which it makes
// beside the file it replaces as ".NAME.kr-XXXXXX" (mkstemp's six
// characters).
bool temporaryFile(const std::string& name) {
  static const std::regex kTemporary(R"(\..+\.kr-[A-Za-z0-9]{6})");
  return std::regex_match(fs::path(name).filename().string(), kTemporary);
}

// ---------------------------------------------------------------------------
// Running kr: its own process, in `cwd`, standard input from /dev/null, its
// output into files, killed when it outlives the time limit.

struct Outcome {
  bool timedOut = false;
  bool signalled = false;
  int signal = 0;
  int status = -1;
  std::string out;
  std::string err;
};

Outcome runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                   const std::string& logs, std::chrono::milliseconds limit) {
  const std::string outPath = logs + "/stdout";
  const std::string errPath = logs + "/stderr";
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // posix_spawn starts the child without copying this process's page
  // tables, which a sanitizer build makes large.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));

  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  auto pause = std::chrono::microseconds(100);
  int raw = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &raw, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() - start > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      outcome.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  if (WIFSIGNALED(raw)) {
    outcome.signalled = true;
    outcome.signal = WTERMSIG(raw);
  } else if (WIFEXITED(raw)) {
    outcome.status = WEXITSTATUS(raw);
  }
  outcome.out = testing::readText(outPath);
  outcome.err = testing::readText(errPath);
  return outcome;
}

std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// ---------------------------------------------------------------------------
// The inputs: the seed tree of the working directory (the archives, the
// resources XML and kr's export of them) and what belongs to what.

constexpr char kWork[] = "work";        // kr's working directory, in the scratch tree
constexpr char kOutside[] = "outside";  // its sibling, which no run may touch

struct World {
  std::string kr;
  std::string seedDir;                   // where the seed tree lies, for the whole archives
  Tree work;                             // the working directory's seed tree
  Tree outside;                          // the sibling's content
  std::vector<std::string> exportFiles;  // every file of the export, below work/
  std::vector<SeedEntry> entries;
  std::vector<std::string> hostile;  // paths that lead out of the export directory

  // The entry whose file (or companion file) `file` is; none for the log.
  const SeedEntry* entryOf(const std::string& file) const {
    for (const SeedEntry& e : entries) {
      const std::string own = "out/" + e.file;
      if (file == own || file.starts_with(own + ".")) return &e;
    }
    return nullptr;
  }
  std::vector<const SeedEntry*> entriesOf(const std::string& archive, std::optional<bool> described) const {
    std::vector<const SeedEntry*> found;
    for (const SeedEntry& e : entries) {
      if (e.archive == archive && (!described || e.described == *described)) found.push_back(&e);
    }
    return found;
  }
};

// Makes the seed tree below `dir`: writes the inputs and exports them with
// kr, which must succeed and write every resource's file.
World makeWorld(const std::string& kr, const std::string& dir, const std::string& logs,
                std::chrono::milliseconds limit) {
  World world;
  world.kr = kr;
  world.seedDir = dir;
  const SeedInputs seed = makeSeedInputs();
  world.entries = seed.entries;
  Tree inputs;
  inputs["resources.xml"].content = testing::text(seed.resourcesXml);
  inputs["dat"].directory = true;
  inputs["dat/POP1.DAT"].content = seed.pop1;
  inputs["dat/POP2.DAT"].content = seed.pop2;
  writeTree(dir, inputs);
  const Outcome exported = runProgram(kr, {"-f", "-xout", "dat/POP1.DAT", "dat/POP2.DAT"}, dir, logs, limit);
  if (exported.status != 0 || !exported.err.empty())
    throw std::runtime_error("the seed export failed (status " + std::to_string(exported.status) + "):\n" +
                             exported.out + exported.err);
  world.work = snapshot(dir);
  for (const SeedEntry& e : world.entries) {
    if (!world.work.count("out/" + e.file))
      throw std::runtime_error("the seed export wrote no out/" + e.file + " for " + e.archive + " " +
                               std::to_string(e.value) + ":" + e.index);
  }
  for (const auto& [name, node] : world.work) {
    if (!node.directory && name.starts_with("out/")) world.exportFiles.push_back(name);
  }
  if (!world.work.count("out/unknown/unknown.xml")) throw std::runtime_error("the seed export wrote no log");
  world.outside["keep.txt"].content = testing::text("a file beside the working directory\n");
  world.outside["escape.bin"].content = testing::text("a file that an escaping write would replace\n");
  world.hostile = hostilePaths();
  return world;
}

// ---------------------------------------------------------------------------
// One case: a damaged file and one command.

enum class Mode { Classify, Export, Import };

const char* modeName(Mode mode) {
  switch (mode) {
    case Mode::Classify:
      return "classify";
    case Mode::Export:
      return "export";
    case Mode::Import:
      return "import";
  }
  return "";
}

struct Case {
  uint64_t run = 0;
  std::string target;  // the damaged file, below the working directory
  std::vector<std::string> mutations;
  Bytes content;
  Mode mode = Mode::Classify;
  std::string archive;  // the archive the command names, below the working directory
  std::vector<std::string> args;
  // The value a partial import selects, when the archive is whole and only
  // a file of the export is damaged.
  std::optional<int> selectedValue;
};

// Replaces, in the resources XML, the path of one described resource of
// `archive` or of the folder that holds them by a path that leads out.
std::string leadOut(Rng& rng, const World& w, const std::string& archive, Bytes& xml) {
  std::string text(xml.begin(), xml.end());
  const SeedEntry* e = rng.pick(w.entriesOf(archive, true));
  const size_t slash = e->file.find('/');
  const bool folder = rng.percent(25);
  const std::string old = folder ? e->file.substr(0, slash) : e->file.substr(slash + 1);
  const std::string path = rng.pick(w.hostile);
  const std::string attribute = " path=\"" + old + "\"";
  const size_t at = text.find(attribute, text.find("file=\"" + archive + "\""));
  if (at == std::string::npos) throw std::runtime_error("no " + attribute + " in the resources XML");
  text.replace(at, attribute.size(), " path=\"" + path + "\"");
  xml.assign(text.begin(), text.end());
  return "replaced the path \"" + old + "\" of " + (folder ? "the folder of " : "") + archive + " " +
         std::to_string(e->value) + ":" + e->index + " by \"" + path + "\"";
}

Case makeCase(const World& w, uint64_t seed, uint64_t run) {
  Rng rng(seed, run);
  Case c;
  c.run = run;
  std::string archive = rng.percent(50) ? "POP1.DAT" : "POP2.DAT";
  FileKind kind = FileKind::Other;
  const SeedEntry* owner = nullptr;
  const unsigned what = static_cast<unsigned>(rng.below(100));
  if (what < 40) {
    c.target = "dat/" + archive;
    kind = archive == "POP1.DAT" ? FileKind::Pop1Archive : FileKind::Pop2Archive;
  } else if (what < 85) {
    c.target = rng.pick(w.exportFiles);
    owner = w.entryOf(c.target);
    if (owner) archive = owner->archive;
  } else {
    c.target = "resources.xml";
  }
  c.content = w.work.at(c.target).content;
  if (kind == FileKind::Other) kind = kindOfFile(c.target, c.content);
  // Hostile paths on their own, in an XML that still parses, so that the
  // runs reach the code that must keep the resources in their directory.
  const bool hostileOnly = c.target == "resources.xml" && rng.percent(40);
  if (hostileOnly) {
    c.mutations = {leadOut(rng, w, archive, c.content)};
  } else {
    c.mutations = mutate(rng, kind, c.content, w.hostile);
  }
  c.archive = "dat/" + archive;

  // The command.
  const bool byLog = c.target.starts_with("out/unknown/");
  auto valueOf = [&](const std::vector<const SeedEntry*>& from) {
    return std::to_string(rng.pick(from)->value);
  };
  auto exportArgs = [&] {
    c.mode = Mode::Export;
    c.args = {"-f"};
    if (rng.percent(20)) c.args.push_back("--png");
    if (rng.percent(20)) c.args.push_back("-v");
    if (rng.percent(5)) c.args.push_back("-w");
    c.args.push_back("-xout");
    c.args.push_back(c.archive);
  };
  // `selection` is none for a full import.
  auto importArgs = [&](bool withLog, std::optional<std::string> selection) {
    c.mode = Mode::Import;
    c.args = {"-f"};
    if (rng.percent(20)) c.args.push_back("-v");
    if (rng.percent(25)) c.args.push_back(rng.percent(50) ? "-z1" : "-z7");
    if (rng.percent(5)) c.args.push_back("-w");
    if (withLog) {
      c.args.push_back("--resource=out/unknown/unknown.xml");
      c.args.push_back("-mout/unknown");
    } else {
      c.args.push_back("-mout");
    }
    c.args.push_back(selection ? c.archive + "@" + *selection : c.archive);
  };
  const auto all = w.entriesOf(archive, std::nullopt);
  const auto undescribed = w.entriesOf(archive, false);
  const unsigned command = static_cast<unsigned>(rng.below(100));
  if (c.target.starts_with("dat/")) {
    if (command < 15) {
      c.mode = Mode::Classify;
      c.args = {"-c", c.archive};
    } else if (command < 40) {
      exportArgs();
    } else if (command < 60) {
      importArgs(false, std::nullopt);
    } else if (command < 88) {
      const std::vector<std::string> selections = {valueOf(all),
                                                   valueOf(all),
                                                   "",
                                                   "!" + valueOf(all),
                                                   ":shap",
                                                   "#first",
                                                   valueOf(all) + "," + valueOf(all)};
      importArgs(false, rng.pick(selections));
    } else {
      importArgs(true, valueOf(undescribed));
    }
  } else if (c.target == "resources.xml") {
    if (command < 40 || (hostileOnly && command < 70)) {
      exportArgs();
    } else if (command < 70) {
      importArgs(false, std::nullopt);
    } else {
      importArgs(false, valueOf(all));
    }
  } else {
    // A file of the export: an import that reads it, whole or selected.
    const std::string value = owner ? std::to_string(owner->value) : valueOf(byLog ? undescribed : all);
    if (command < 40) {
      importArgs(byLog, std::nullopt);
    } else {
      importArgs(byLog, value);
      c.selectedValue = std::stoi(value);
    }
  }
  return c;
}

std::string commandLine(const World& w, const Case& c) {
  std::string line = shellQuoted(w.kr);
  for (const std::string& a : c.args) line += " " + shellQuoted(a);
  return line + " </dev/null";
}

// The scratch tree of a case before kr runs, its hostile absolute paths
// leading to `outside`.
Tree inputTree(const World& w, const Case& c, const std::string& outside) {
  Tree tree;
  tree[kWork].directory = true;
  tree[kOutside].directory = true;
  for (const auto& [name, node] : w.work) tree[std::string(kWork) + "/" + name] = node;
  for (const auto& [name, node] : w.outside) tree[std::string(kOutside) + "/" + name] = node;
  std::string content(c.content.begin(), c.content.end());
  const std::string placeholder = kOutsidePlaceholder;
  for (size_t at = content.find(placeholder); at != std::string::npos; at = content.find(placeholder, at)) {
    content.replace(at, placeholder.size(), outside);
    at += outside.size();
  }
  tree[std::string(kWork) + "/" + c.target].content = testing::text(content);
  return tree;
}

// ---------------------------------------------------------------------------
// The checks.

// An entry of an archive as the reader gives it.
struct StoredEntry {
  int value = 0;
  std::string index;
  int order = 0;
  long flags = 0;
  bool checksumOk = false;
  Bytes data;
  bool operator==(const StoredEntry&) const = default;
};

// The entries of an archive in index order; false, with `why`, when it does
// not open or an entry of its index cannot be read.
bool readArchive(const std::string& path, std::vector<StoredEntry>& entries, std::string& why) {
  DatReader reader;
  uint16_t count = 0;
  const int opened = reader.mReadBeginDatFile(count, path);
  if (opened != 0) {
    why = "opens with " + std::to_string(opened);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    ResourceInfo res;
    const int read = reader.mReadFileInDatFile(res, i);
    if (read != 0 && read != kResultChecksum) {
      why = "entry " + std::to_string(i) + " of " + std::to_string(count) + " reads with " +
            std::to_string(read);
      return false;
    }
    entries.push_back({res.id.value, std::string(res.id.index.data()), res.id.order, res.flags, read == 0,
                       Bytes(res.data.begin(), res.data.end())});
  }
  return true;
}

// The lines of `text`, without their line feeds (a last line may have none).
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// What is wrong with the printed result of a run, empty when nothing is.
std::string checkResult(const Case& c, const Outcome& o) {
  std::vector<std::string> results;
  for (const std::string& line : linesOf(o.out))
    if (line.starts_with("Result: ")) results.push_back(line);
  if (results.size() != 1) return std::to_string(results.size()) + " result lines instead of one";
  if (!o.out.ends_with(results[0] + "\n\n")) return "the result line is not the last line of the run";
  static const std::regex kLine("Result: (.*) \\((-?[0-9]+)\\)");
  std::smatch m;
  if (!std::regex_match(results[0], m, kLine)) return "a result line of no known form: " + results[0];
  const std::string text = m[1];
  const int code = std::stoi(m[2]);
  std::string expected;
  std::vector<int> statuses;
  if (code < 0) {
    if (code < -40) return "a result code below every known one: " + results[0];
    expected = resultText(code);
    statuses = {code & 0xFF};
  } else if (code == 0) {
    expected = "Success";
    statuses = c.mode == Mode::Export ? std::vector<int>{0, 1} : std::vector<int>{0};
  } else if (c.mode == Mode::Export) {
    expected = std::to_string(code) + " files successfully exported";
    statuses = {0, 1};
  } else if (c.mode == Mode::Import) {
    expected = std::to_string(code) + " files with errors";
    statuses = {1};
  } else {
    expected = "Detected as " + className(code);
    statuses = {code};
  }
  if (text != expected)
    return "the result line says \"" + text + "\" for code " + m[2].str() + ", not \"" + expected + "\"";
  if (std::find(statuses.begin(), statuses.end(), o.status) == statuses.end())
    return "exit status " + std::to_string(o.status) + " after \"" + results[0] + "\"";
  return "";
}

std::vector<std::string> checkRun(const Case& c, const Outcome& o, const Tree& before, const Tree& after,
                                  const std::string& scratch, const std::string& seedArchive) {
  std::vector<std::string> faults;
  if (o.timedOut) {
    faults.push_back("no end within the time limit (killed)");
    return faults;
  }
  if (o.signalled)
    faults.push_back("ended by signal " + std::to_string(o.signal) + " (" + strsignal(o.signal) + ")");
  if (o.err.find("Sanitizer") != std::string::npos || o.err.find("runtime error:") != std::string::npos)
    faults.push_back("a sanitizer report on standard error");
  if (!o.signalled) {
    const std::string result = checkResult(c, o);
    if (!result.empty()) faults.push_back(result);
  }
  for (const std::string& line : linesOf(o.err)) {
    if (!line.starts_with("kr: ")) {
      faults.push_back("a line on standard error that is not kr's: " + line.substr(0, 200));
      break;
    }
  }

  // Files: only what the mode writes may differ.
  const std::string work = std::string(kWork) + "/";
  const std::string archive = work + c.archive;
  auto allowed = [&](const std::string& name) {
    switch (c.mode) {
      case Mode::Classify:
        return false;
      case Mode::Export:
        return name.starts_with(work + "out/");
      case Mode::Import:
        return name == archive;
    }
    return false;
  };
  for (const auto& [name, node] : after) {
    const auto old = before.find(name);
    if (old == before.end() && temporaryFile(name)) {
      faults.push_back("a temporary file left behind: " + name);
    } else if (old == before.end()) {
      if (!allowed(name)) faults.push_back("a file made where this run may write none: " + name);
    } else if (!(old->second == node) && !allowed(name)) {
      faults.push_back("a file changed where this run may change none: " + name);
    }
  }
  for (const auto& [name, node] : before) {
    if (!after.count(name)) faults.push_back("a file gone: " + name);
  }
  if (c.mode == Mode::Import && after.count(archive) && !o.signalled) {
    const bool unchanged = after.at(archive) == before.at(archive);
    std::string why;
    std::vector<StoredEntry> now;
    if (o.status >= 216 && !unchanged) {
      faults.push_back("the import failed as a whole, yet the archive changed");
    } else if (!unchanged && !readArchive(scratch + "/" + archive, now, why)) {
      faults.push_back("the archive written does not read back: it " + why);
    }
    // A partial import from an export whose archive is whole: the entries
    // it did not select stay as they were, and none goes missing.
    if (c.selectedValue && o.status < 216 && !unchanged && why.empty()) {
      std::vector<StoredEntry> old;
      if (!readArchive(seedArchive, old, why)) throw std::runtime_error("the seed archive " + why);
      // The writer orders the index its own way (a first-version index by
      // value): entries are compared by identity.
      const auto others = [&](std::vector<StoredEntry> entries) {
        std::erase_if(entries, [&](const StoredEntry& e) { return e.value == *c.selectedValue; });
        std::sort(entries.begin(), entries.end(), [](const StoredEntry& a, const StoredEntry& b) {
          return std::tie(a.index, a.value, a.order) < std::tie(b.index, b.value, b.order);
        });
        return entries;
      };
      if (now.size() != old.size()) {
        faults.push_back("the partial import left " + std::to_string(now.size()) + " entries of " +
                         std::to_string(old.size()));
      } else if (others(now) != others(old)) {
        faults.push_back("the partial import changed entries it did not select");
      }
    }
  }
  return faults;
}

// ---------------------------------------------------------------------------

struct Options {
  std::optional<uint64_t> seed;
  uint64_t first = 0;
  uint64_t runs = 200;
  bool replay = false;
  bool verbose = false;
  int timeoutSeconds = 10;
  unsigned jobs = 1;
  size_t maxFailures = 10;
  std::string failures = "mutation-failures";
  std::string kr =
#ifdef KR_BINARY
      KR_BINARY;
#else
      "kr";
#endif
};

const char kUsage[] =
    "Usage: kr_mutation_runs [--seed=N] [--runs=M] [--first=K] [--replay=K] [--timeout=SECONDS]\n"
    "                        [--jobs=J] [--failures=DIR] [--max-failures=F] [--kr=PATH] [--verbose]\n";

std::optional<Options> parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : a.substr(eq + 1);
    try {
      if (name == "--seed") {
        o.seed = std::stoull(value);
      } else if (name == "--runs") {
        o.runs = std::stoull(value);
      } else if (name == "--first") {
        o.first = std::stoull(value);
      } else if (name == "--replay") {
        o.first = std::stoull(value);
        o.runs = 1;
        o.replay = true;
      } else if (name == "--jobs") {
        o.jobs = static_cast<unsigned>(std::max(1, std::stoi(value)));
      } else if (name == "--timeout") {
        o.timeoutSeconds = std::stoi(value);
      } else if (name == "--failures") {
        o.failures = value;
      } else if (name == "--max-failures") {
        o.maxFailures = std::stoull(value);
      } else if (name == "--kr") {
        o.kr = value;  // made absolute below: kr starts in its working directory
      } else if (a == "--verbose") {
        o.verbose = true;
      } else {
        return std::nullopt;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (o.replay && !o.seed) return std::nullopt;
  if (o.kr.find('/') != std::string::npos) o.kr = fs::absolute(o.kr).string();
  return o;
}

// Writes a failing case out: its scratch tree before kr ran, the command and
// the report.
std::string writeFailure(const Options& opt, uint64_t seed, const World& w, const Case& c, const Outcome& o,
                         const std::vector<std::string>& faults) {
  const std::string dir =
      fs::absolute(opt.failures).string() + "/seed-" + std::to_string(seed) + "-run-" + std::to_string(c.run);
  std::error_code ec;
  fs::remove_all(dir, ec);
  writeTree(dir, inputTree(w, c, dir + "/" + kOutside));
  std::string report = "kr_mutation_runs --seed=" + std::to_string(seed) +
                       " --replay=" + std::to_string(c.run) + "\n\ndamaged file: " + std::string(kWork) +
                       "/" + c.target + "\n";
  for (const std::string& m : c.mutations) report += "  " + m + "\n";
  report += "command (in " + std::string(kWork) + "/): " + commandLine(w, c) + "\n\nfaults:\n";
  for (const std::string& f : faults) report += "  " + f + "\n";
  report += "\nexit status: " + std::to_string(o.status) + "\n\nstandard output:\n" + o.out +
            "\nstandard error:\n" + o.err;
  testing::writeFile(dir + "/report", report);
  testing::writeFile(dir + "/command",
                     "cd " + shellQuoted(dir + "/" + kWork) + " && " + commandLine(w, c) + "\n");
  return dir;
}

// What one run gave.
struct RunReport {
  std::string mode;
  int status = -1;
  std::vector<std::string> faults;
  std::string text;  // what to print for it
};

// Makes case `run` in the scratch tree `scratch`, runs kr on it and judges it.
RunReport runCase(const Options& opt, uint64_t seed, const World& world, uint64_t run,
                  const std::string& scratch, const std::string& logs, std::chrono::milliseconds limit) {
  const Case c = makeCase(world, seed, run);
  const Tree before = inputTree(world, c, scratch + "/" + kOutside);
  std::error_code ec;
  fs::remove_all(scratch, ec);
  writeTree(scratch, before);
  const Outcome o = runProgram(world.kr, c.args, scratch + "/" + kWork, logs, limit);
  const Tree after = snapshot(scratch);
  RunReport report;
  report.mode = modeName(c.mode);
  report.status = o.status;
  report.faults = checkRun(c, o, before, after, scratch, world.seedDir + "/" + c.archive);
  auto describe = [&] {
    std::string text = "  damaged " + std::string(kWork) + "/" + c.target + ":";
    for (const std::string& m : c.mutations) text += " [" + m + "]";
    return text + "\n  command: " + commandLine(world, c) + "\n";
  };
  if (opt.verbose || opt.replay) report.text += "run " + std::to_string(run) + "\n" + describe();
  if (opt.replay) {
    report.text += "exit status " + std::to_string(o.status) + "\n--- standard output\n" + o.out +
                   "--- standard error\n" + o.err + "---\n";
  }
  if (!report.faults.empty()) {
    report.text += "FAILED run " + std::to_string(run) +
                   " (replay: kr_mutation_runs --seed=" + std::to_string(seed) +
                   " --replay=" + std::to_string(run) + ")\n";
    if (!opt.verbose && !opt.replay) report.text += describe();
    for (const std::string& f : report.faults) report.text += "  " + f + "\n";
    report.text += "  written to " + writeFailure(opt, seed, world, c, o, report.faults) + "\n";
  }
  return report;
}

int mutationRuns(const Options& opt) {
  const uint64_t seed =
      opt.seed ? *opt.seed : (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
  const std::chrono::milliseconds limit(1000LL * opt.timeoutSeconds);
  std::printf("kr_mutation_runs: seed %llu, %llu runs from run %llu, %u at a time, kr %s, time limit %d s\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(opt.runs),
              static_cast<unsigned long long>(opt.first), opt.jobs, opt.kr.c_str(), opt.timeoutSeconds);
  std::fflush(stdout);

  testing::TempDir root;
  fs::create_directories(root.file("logs"));
  const World world = makeWorld(opt.kr, root.file("seed"), root.file("logs"), limit);
  if (opt.verbose) {
    std::printf("seed export:");
    for (const std::string& file : world.exportFiles) std::printf(" %s", file.c_str());
    std::printf("\n");
  }

  // Workers take the runs in turn, each in a scratch tree of its own.
  std::mutex lock;  // guards what follows and the output
  uint64_t next = opt.first;
  uint64_t done = 0;
  size_t failures = 0;
  std::map<std::string, int> tally;  // runs by mode and exit status
  std::string error;
  auto worker = [&](unsigned id) {
    const std::string scratch = root.file("scratch" + std::to_string(id));
    const std::string logs = root.file("logs" + std::to_string(id));
    fs::create_directories(logs);
    for (;;) {
      uint64_t run = 0;
      {
        const std::lock_guard<std::mutex> hold(lock);
        if (next >= opt.first + opt.runs || failures >= opt.maxFailures || !error.empty()) return;
        run = next++;
      }
      try {
        const RunReport report = runCase(opt, seed, world, run, scratch, logs, limit);
        const std::lock_guard<std::mutex> hold(lock);
        ++done;
        ++tally[report.mode + " " + std::to_string(report.status)];
        if (!report.faults.empty()) ++failures;
        std::fputs(report.text.c_str(), stdout);
        std::fflush(stdout);
      } catch (const std::exception& e) {
        const std::lock_guard<std::mutex> hold(lock);
        error = "run " + std::to_string(run) + ": " + e.what();
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned id = 1; id < opt.jobs; ++id) workers.emplace_back(worker, id);
  worker(0);
  for (std::thread& t : workers) t.join();
  if (!error.empty()) throw std::runtime_error(error);

  std::printf("exit statuses:");
  for (const auto& [what, count] : tally) std::printf(" %s (%d)", what.c_str(), count);
  std::printf("\n");
  std::printf("kr_mutation_runs: %llu runs, %zu failed (seed %llu)\n", static_cast<unsigned long long>(done),
              failures, static_cast<unsigned long long>(seed));
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kr::mutation

int main(int argc, char** argv) {
  const std::optional<kr::mutation::Options> options = kr::mutation::parseOptions(argc, argv);
  if (!options) {
    std::fputs(kr::mutation::kUsage, stderr);
    return 2;
  }
  // A crash of kr must not leave a core file in the tree it runs in.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  try {
    return kr::mutation::mutationRuns(*options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kr_mutation_runs: %s\n", e.what());
    return 2;
  }
}
