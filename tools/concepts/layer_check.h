#pragma once

// The layers of port/game: every concept folder lies in one layer (the
// numbered section of docs/concepts.md whose table names it), and a file
// includes headers of its own layer or of lower ones.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/concepts/concepts_doc.h"
#include "tools/concepts/source_tree.h"

namespace orv::concepts {

struct LayerMap {
  std::map<std::string, int> layerOf;  // "group/folder" -> layer number
  std::map<int, std::string> names;    // layer number -> the section's title
  std::vector<std::string> errors;     // folders named twice, rows that are no folder
};

// The folders of port/game the numbered sections name.
LayerMap ReadLayerMap(const ConceptsDoc& doc);

struct LayerReport {
  std::vector<std::string> problems;  // one line each, file and line first
  size_t upwardIncludes = 0;
  // Circles of includes between folders of one layer, one line each.
  std::vector<std::string> circles;
};

// The sets of folders that include each other in a circle, each sorted;
// `edges` maps a folder to the folders it includes, with where.
std::vector<std::vector<std::string>> IncludeCircles(
    const std::map<std::string, std::map<std::string, std::string>>& edges);

// Checks every folder against the map and every include against the layers.
LayerReport CheckLayers(const LayerMap& map, const std::vector<std::string>& folders,
                        const std::vector<SourceFile>& sources);

}  // namespace orv::concepts
