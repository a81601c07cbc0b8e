#include "tools/concepts/link_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "tools/concepts/source_tree.h"

namespace orv::concepts {

namespace fs = std::filesystem;

LinkGraph ParseLinkGraph(const std::string& text) {
  LinkGraph graph;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string key, a, b;
    words >> key >> a >> b;
    if (key.empty()) continue;
    static const std::map<std::string, TargetKind> kKinds = {{"library", TargetKind::Library},
                                                             {"support", TargetKind::Support},
                                                             {"test", TargetKind::Test},
                                                             {"program", TargetKind::Program}};
    auto kind = kKinds.find(key);
    if (kind != kKinds.end()) {
      graph.targets.push_back(GraphTarget{kind->second, a, b, {}, {}, {}, {}});
      continue;
    }
    if (graph.targets.empty()) {
      graph.errors.push_back(fmt::format("line {}: `{}` before the first target", number, key));
      continue;
    }
    GraphTarget& t = graph.targets.back();
    if (key == "source") {
      t.sources.push_back(a);
    } else if (key == "link") {
      t.links.push_back(a);
    } else if (key == "dep") {
      t.deps.push_back(a);
    } else if (key == "call") {
      t.calls.push_back(a);
    } else {
      graph.errors.push_back(fmt::format("line {}: unknown record `{}`", number, key));
    }
  }
  return graph;
}

namespace {

std::string StemPath(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::string Join(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ' ';
    out += n;
  }
  return out;
}

}  // namespace

LinkReport CheckLinkGraph(const LinkGraph& graph, const fs::path& root) {
  LinkReport report;
  report.problems = graph.errors;

  // Which game library (or test-support library) owns a header: the one
  // that compiles the file of the same stem beside it, else the one game
  // library of the header's folder.
  std::map<std::string, std::string> ownerOfStem;
  std::map<std::string, std::vector<std::string>> librariesInFolder;
  std::set<std::string> gameLibraries, supportLibraries, testStems;
  for (const GraphTarget& t : graph.targets) {
    if (t.kind == TargetKind::Test) {
      for (const std::string& s : t.sources) testStems.insert(StemPath(s));
    }
    if (t.kind != TargetKind::Library && t.kind != TargetKind::Support) continue;
    (t.kind == TargetKind::Library ? gameLibraries : supportLibraries).insert(t.name);
    librariesInFolder[t.folder].push_back(t.name);
    for (const std::string& s : t.sources) ownerOfStem[StemPath(s)] = t.name;
  }
  auto ownerOf = [&](const std::string& header) -> std::string {
    auto it = ownerOfStem.find(StemPath(header));
    if (it != ownerOfStem.end()) return it->second;
    if (testStems.contains(StemPath(header))) return {};  // a test's own support
    std::string folder = fs::path(header).parent_path().generic_string();
    // A header with no file of its stem beside it belongs to the folder's
    // first library (the lower part where a folder builds two).
    auto in = librariesInFolder.find(folder);
    if (in != librariesInFolder.end() && folder.rfind("port/game/", 0) == 0) return in->second.front();
    return {};
  };

  std::map<std::string, std::string> textCache;
  auto includesOf = [&](const std::string& path) -> std::vector<Include> {
    auto it = textCache.find(path);
    if (it == textCache.end()) it = textCache.emplace(path, ReadFile(root / path)).first;
    return QuotedIncludes(it->second);
  };

  for (const GraphTarget& t : graph.targets) {
    ++report.checkedTargets;
    // The files a target is made of: what it compiles, and for a library
    // the headers it owns.
    std::set<std::string> files(t.sources.begin(), t.sources.end());
    if (t.kind == TargetKind::Library || t.kind == TargetKind::Support) {
      fs::path dir = root / t.folder;
      if (fs::is_directory(dir)) {
        for (const auto& e : fs::directory_iterator(dir)) {
          std::string ext = e.path().extension().string();
          if (ext != ".h" && ext != ".inc") continue;
          std::string rel = fs::relative(e.path(), root).generic_string();
          if (ownerOf(rel) != t.name) continue;
          // A header of the tests' support (it includes the test support
          // of testing/) is no part of the library.
          bool support = false;
          for (const Include& inc : includesOf(rel)) support = support || inc.path.rfind("testing/", 0) == 0;
          if (!support) files.insert(rel);
        }
      }
    }
    // A test's or program's own headers (below its folder, of no library)
    // are its files too, with the headers of the same kind they include;
    // so is the tests' support of the game's folders (a header that
    // includes the test support of testing/), which no library takes.
    if (t.kind == TargetKind::Test || t.kind == TargetKind::Program) {
      auto testSupport = [&](const std::string& path) {
        if (path.rfind("testing/", 0) == 0 || !path.ends_with(".h") || !fs::is_regular_file(root / path)) return false;
        for (const Include& inc : includesOf(path)) {
          if (inc.path.rfind("testing/", 0) == 0) return true;
        }
        return false;
      };
      std::vector<std::string> queue(files.begin(), files.end());
      while (!queue.empty()) {
        std::string f = queue.back();
        queue.pop_back();
        if (!fs::is_regular_file(root / f)) continue;
        for (const Include& inc : includesOf(f)) {
          const bool own = inc.path.rfind(t.folder + "/", 0) == 0 && ownerOf(inc.path).empty();
          if (!own && !testSupport(inc.path)) continue;
          if (fs::is_regular_file(root / inc.path) && files.insert(inc.path).second) queue.push_back(inc.path);
        }
      }
    }
    std::map<std::string, std::string> required;  // library -> the first include that asks for it
    for (const std::string& f : files) {
      if (!fs::exists(root / f)) continue;  // generated sources
      for (const Include& inc : includesOf(f)) {
        std::string owner = ownerOf(inc.path);
        if (owner.empty() || owner == t.name) continue;
        if (!gameLibraries.contains(owner) && !supportLibraries.contains(owner)) continue;
        required.emplace(owner, fmt::format("{}:{}", f, inc.line));
      }
    }
    bool all = std::find(t.links.begin(), t.links.end(), "ALL") != t.links.end();
    std::set<std::string> declared(t.links.begin(), t.links.end());
    declared.erase("ALL");
    // A game or support library named among the other libraries is linked
    // too (its objects, without the libraries it needs).
    for (const std::string& d : t.deps) {
      if (gameLibraries.contains(d) || supportLibraries.contains(d)) declared.insert(d);
    }
    const char* kind = t.kind == TargetKind::Library   ? "library"
                       : t.kind == TargetKind::Support ? "test-support library"
                       : t.kind == TargetKind::Test    ? "test"
                                                       : "program";
    if (all && (t.kind == TargetKind::Library || t.kind == TargetKind::Support)) {
      report.problems.push_back(fmt::format("{} {}: a library links ALL", kind, t.name));
    }
    for (const auto& [lib, where] : required) {
      if (all && gameLibraries.contains(lib)) continue;
      if (!declared.contains(lib)) {
        report.problems.push_back(
            fmt::format("{} {}: includes a header of {} ({}) but does not link it", kind, t.name, lib, where));
      }
    }
    std::set<std::string> extra;
    for (const std::string& lib : declared) {
      if (!required.contains(lib)) extra.insert(lib);
    }
    // A library a test reaches by guest address is one whose headers it
    // does not include; one it includes is named with the others.
    for (const std::string& lib : t.calls) {
      if (required.contains(lib)) {
        report.problems.push_back(fmt::format("{} {}: names {} among its guest calls, but includes it ({})", kind,
                                              t.name, lib, required.at(lib)));
      } else if (!gameLibraries.contains(lib)) {
        report.problems.push_back(fmt::format("{} {}: its guest call {} is no game library", kind, t.name, lib));
      }
    }
    if (!extra.empty()) {
      report.problems.push_back(
          fmt::format("{} {}: links {}, whose headers none of its files include", kind, t.name, Join(extra)));
    }
    // The game's libraries and its program (port/app) take no test code;
    // the tools, benchmarks and fuzz targets may.
    bool game_code =
        t.kind == TargetKind::Library || (t.kind == TargetKind::Program && t.folder.rfind("port/app", 0) == 0);
    if (game_code) {
      std::set<std::string> testCode;
      for (const std::string& d : t.deps) {
        if (std::find(kTestCodeLibraries.begin(), kTestCodeLibraries.end(), d) != kTestCodeLibraries.end()) {
          testCode.insert(d);
        }
      }
      for (const std::string& l : t.links) {
        if (supportLibraries.contains(l)) testCode.insert(l);
      }
      if (!testCode.empty()) {
        report.problems.push_back(fmt::format("{} {}: links test code: {}", kind, t.name, Join(testCode)));
      }
    }
  }
  return report;
}

}  // namespace orv::concepts
