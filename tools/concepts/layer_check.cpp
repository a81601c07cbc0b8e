#include "tools/concepts/layer_check.h"

#include <fmt/format.h>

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
        if (!folder.empty() && folder.back() == '/') folder.pop_back();
        if (folder.rfind("port/game/", 0) == 0) folder = folder.substr(10);
        size_t slash = folder.find('/');
        if (slash == std::string::npos || folder.find('/', slash + 1) != std::string::npos) {
          map.errors.push_back(
              fmt::format("docs/concepts.md:{}: `{}` is not a folder of port/game (group/folder)", row.line, folder));
          continue;
        }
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
  for (const auto& [f, layer] : map.layerOf) {
    if (!present.contains(f)) {
      report.problems.push_back(fmt::format("docs/concepts.md: `{}/` of layer {} does not exist", f, layer));
    }
  }
  auto name = [&](int layer) {
    auto it = map.names.find(layer);
    return it == map.names.end() ? std::string() : it->second;
  };
  for (const SourceFile& file : sources) {
    if (file.folder.empty()) {
      report.problems.push_back(fmt::format("{}: lies in no concept folder", file.path));
      continue;
    }
    auto own = map.layerOf.find(file.folder);
    if (own == map.layerOf.end()) continue;  // reported with its folder
    for (const Include& inc : file.includes) {
      std::string target = GameFolderOf(inc.path);
      if (target.empty() || target == file.folder) continue;
      auto other = map.layerOf.find(target);
      if (other == map.layerOf.end()) {
        report.problems.push_back(
            fmt::format("{}:{}: includes {}, whose folder is in no layer", file.path, inc.line, inc.path));
        continue;
      }
      if (other->second > own->second) {
        ++report.upwardIncludes;
        report.problems.push_back(fmt::format("{}:{}: includes {}: layer {} ({}) includes layer {} ({})", file.path,
                                              inc.line, inc.path, own->second, name(own->second), other->second,
                                              name(other->second)));
      }
    }
  }
  return report;
}

}  // namespace orv::concepts
