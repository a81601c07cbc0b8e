// orv-concepts-check: the checks of docs/concepts.md against the code.
//   layers     every folder of port/game in one layer; no include of a higher layer
//   circles    folders of one layer include each other without a circle
//   citations  every folder, file and name the page cites exists
//   links      the build graph follows the includes (--graph <build>/game_link_graph.txt)
// --root <dir> is the project's root (default: the working folder);
// --report prints the problems without failing.

#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/concepts/citation_check.h"
#include "tools/concepts/concepts_doc.h"
#include "tools/concepts/layer_check.h"
#include "tools/concepts/link_check.h"
#include "tools/concepts/source_tree.h"

namespace fs = std::filesystem;
using namespace orv::concepts;

namespace {

int Usage() {
  fmt::print(stderr,
             "usage: orv-concepts-check layers|circles|citations|links [--root DIR] [--graph FILE] [--report]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string mode = argv[1];
  fs::path root = fs::current_path();
  fs::path graph_file;
  bool report_only = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      root = argv[++i];
    } else if (std::strcmp(argv[i], "--graph") == 0 && i + 1 < argc) {
      graph_file = argv[++i];
    } else if (std::strcmp(argv[i], "--report") == 0) {
      report_only = true;
    } else {
      return Usage();
    }
  }
  fs::path doc_path = root / "docs" / "concepts.md";
  if (!fs::is_regular_file(doc_path)) {
    fmt::print(stderr, "{}: no such file\n", doc_path.string());
    return 2;
  }
  ConceptsDoc doc = ParseConceptsDoc(ReadFile(doc_path));
  std::vector<std::string> problems;
  std::string summary;
  if (mode == "layers") {
    LayerReport r = CheckLayers(ReadLayerMap(doc), GameFolders(root), ReadGameSources(root));
    problems = r.problems;
    summary = fmt::format("{} upward includes", r.upwardIncludes);
  } else if (mode == "circles") {
    LayerReport r = CheckLayers(ReadLayerMap(doc), GameFolders(root), ReadGameSources(root));
    problems = r.circles;
    summary = fmt::format("{} circles of folders inside a layer", r.circles.size());
  } else if (mode == "citations") {
    CitationReport r = CheckCitations(doc, root);
    problems = r.problems;
    summary = fmt::format("{} citations checked", r.checked);
  } else if (mode == "links") {
    if (graph_file.empty() || !fs::is_regular_file(graph_file)) {
      fmt::print(stderr, "links needs --graph <build folder>/game_link_graph.txt\n");
      return 2;
    }
    LinkReport r = CheckLinkGraph(ParseLinkGraph(ReadFile(graph_file)), root);
    problems = r.problems;
    summary = fmt::format("{} targets checked", r.checkedTargets);
  } else {
    return Usage();
  }
  for (const std::string& p : problems) fmt::print("{}\n", p);
  fmt::print("{}: {} problems, {}\n", mode, problems.size(), summary);
  return problems.empty() || report_only ? 0 : 1;
}
