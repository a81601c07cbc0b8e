/*
 * Turns the parsed page into a map from folder to layer, then holds the folders and includes of
 * the code against it. Errors of the page travel through the map into the report, and a finding
 * does not stop the check. An include of a higher layer becomes a problem at once, while includes
 * between folders of one layer are gathered as edges and searched for circles at the end. Circles
 * are kept apart from the problems, so a caller has to read both lists.
 */
#include "tools/concepts/layer_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace orv::concepts {

LayerMap ReadLayerMap(const ConceptsDoc& doc) {
  LayerMap map;
  map.errors = doc.errors;
  for (const Section& s : doc.sections) {
    if (s.layer == 0) continue;
    map.names[s.layer] = s.title;
    for (const Row& row : s.rows) {
      for (std::string folder : row.folders) {
        // The end slash goes first, since exactly one slash may remain: "port/game/a/b/" becomes
        // "a/b", while "a" and "a/b/c" are errors.
        if (!folder.empty() && folder.back() == '/') folder.pop_back();
        if (folder.rfind("port/game/", 0) == 0) folder = folder.substr(10);
        size_t slash = folder.find('/');
        if (slash == std::string::npos || folder.find('/', slash + 1) != std::string::npos) {
          map.errors.push_back(
              fmt::format("docs/concepts.md:{}: `{}` is not a folder of port/game (group/folder)", row.line, folder));
          continue;
        }
        // The first naming wins: a second one is reported and does not change the folder's layer,
        // even when both name the same layer.
        auto [it, fresh] = map.layerOf.emplace(folder, s.layer);
        if (!fresh) {
          map.errors.push_back(fmt::format("docs/concepts.md:{}: `{}/` is named a second time", row.line, folder));
        }
      }
    }
  }
  return map;
}

LayerReport CheckLayers(const LayerMap& map, const std::vector<std::string>& folders,
                        const std::vector<SourceFile>& sources) {
  LayerReport report;
  report.problems = map.errors;
  std::set<std::string> present(folders.begin(), folders.end());
  for (const std::string& f : folders) {
    if (!map.layerOf.contains(f)) {
      report.problems.push_back(fmt::format("port/game/{}/: in no layer of docs/concepts.md", f));
    }
  }
  // The other direction: a folder the page names but the code lacks.
  for (const auto& [f, layer] : map.layerOf) {
    if (!present.contains(f)) {
      report.problems.push_back(fmt::format("docs/concepts.md: `{}/` of layer {} does not exist", f, layer));
    }
  }
  auto name = [&](int layer) {
    auto it = map.names.find(layer);
    return it == map.names.end() ? std::string() : it->second;
  };
  // Folder to folder includes inside one layer, with the first include of each.
  std::map<std::string, std::map<std::string, std::string>> edges;
  for (const SourceFile& file : sources) {
    if (file.folder.empty()) {
      report.problems.push_back(fmt::format("{}: lies in no concept folder", file.path));
      continue;
    }
    auto own = map.layerOf.find(file.folder);
    if (own == map.layerOf.end()) continue;  // reported with its folder
    for (const Include& inc : file.includes) {
      // The program's shell lies above every layer of the game.
      if (inc.path.rfind("port/app/", 0) == 0) {
        ++report.upwardIncludes;
        report.problems.push_back(fmt::format("{}:{}: includes {}: layer {} ({}) includes the program's shell",
                                              file.path, inc.line, inc.path, own->second, name(own->second)));
        continue;
      }
      std::string target = GameFolderOf(inc.path);
      // An empty target is a path outside the group/folder scheme, which has no layer to compare.
      if (target.empty() || target == file.folder) continue;
      auto other = map.layerOf.find(target);
      if (other == map.layerOf.end()) {
        report.problems.push_back(
            fmt::format("{}:{}: includes {}, whose folder is in no layer", file.path, inc.line, inc.path));
        continue;
      }
      if (other->second == own->second) {
        // emplace keeps the place already stored, so a later include of the same folder does not
        // replace the first.
        edges[file.folder].emplace(target, fmt::format("{}:{}", file.path, inc.line));
      }
      if (other->second > own->second) {
        ++report.upwardIncludes;
        report.problems.push_back(fmt::format("{}:{}: includes {}: layer {} ({}) includes layer {} ({})", file.path,
                                              inc.line, inc.path, own->second, name(own->second), other->second,
                                              name(other->second)));
      }
    }
  }
  // Folders of one layer include each other only without a circle: each
  // circle (a strongly connected set of folders) is one problem.
  for (const std::vector<std::string>& circle : IncludeCircles(edges)) {
    std::string folders, where;
    for (const std::string& f : circle) {
      folders += (folders.empty() ? "" : ", ") + f + "/";
      // Each folder of a circle includes another one of it, so the lookup finds an entry and adds
      // none.
      for (const auto& [to, at] : edges[f]) {
        if (std::find(circle.begin(), circle.end(), to) == circle.end()) continue;
        where += fmt::format("{}{} includes {}/", where.empty() ? "" : "; ", at, to);
      }
    }
    // Edges join folders of one layer only, so the first folder's layer is that of the whole
    // circle.
    report.circles.push_back(fmt::format("layer {} ({}): {} include each other in a circle ({})",
                                         map.layerOf.at(circle.front()), name(map.layerOf.at(circle.front())), folders,
                                         where));
  }
  return report;
}

std::vector<std::vector<std::string>> IncludeCircles(
    const std::map<std::string, std::map<std::string, std::string>>& edges) {
  // Tarjan's strongly connected components, iterative over the folders in
  // name order so that the report is stable.
  std::map<std::string, int> index, low;
  std::set<std::string> on_stack;
  std::vector<std::string> stack;
  std::vector<std::vector<std::string>> out;
  int next = 0;
  auto targets = [&](const std::string& f) {
    std::vector<std::string> t;
    auto it = edges.find(f);
    if (it != edges.end()) {
      for (const auto& [to, at] : it->second) t.push_back(to);
    }
    return t;
  };
  for (const auto& [start, unused] : edges) {
    if (index.contains(start)) continue;
    // The walk stands in for recursion: each entry is a folder and the position of its next
    // target.
    std::vector<std::pair<std::string, size_t>> walk = {{start, 0}};
    index[start] = low[start] = next++;
    stack.push_back(start);
    on_stack.insert(start);
    while (!walk.empty()) {
      // Both names refer into the walk. Adding an entry can move its storage, so they must not be
      // used after that; the next turn of the loop binds them anew.
      auto& [f, i] = walk.back();
      std::vector<std::string> t = targets(f);
      if (i < t.size()) {
        std::string to = t[i++];
        if (!index.contains(to)) {
          index[to] = low[to] = next++;
          stack.push_back(to);
          on_stack.insert(to);
          walk.emplace_back(to, 0);
        } else if (on_stack.contains(to)) {
          // A visited folder that has left the stack belongs to a finished component and must not
          // lower the number.
          low[f] = std::min(low[f], index[to]);
        }
        continue;
      }
      // Copied, because pop_back destroys the entry that f refers to.
      std::string done = f;
      walk.pop_back();
      // Hands the result to the folder that led here, as a return from recursion would.
      if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[done]);
      if (low[done] != index[done]) continue;
      std::vector<std::string> component;
      while (true) {
        std::string top = stack.back();
        stack.pop_back();
        on_stack.erase(top);
        component.push_back(top);
        if (top == done) break;
      }
      // A folder alone in its component is no circle.
      if (component.size() > 1) {
        std::sort(component.begin(), component.end());
        out.push_back(std::move(component));
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace orv::concepts
