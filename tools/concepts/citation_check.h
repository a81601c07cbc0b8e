#pragma once

// The citations of docs/concepts.md: every folder a row names exists, and
// every file and name its other cells cite is found where the row says.

#include <filesystem>
#include <string>
#include <vector>

#include "tools/concepts/concepts_doc.h"

namespace orv::concepts {

struct CitationReport {
  std::vector<std::string> problems;
  size_t checked = 0;
};

CitationReport CheckCitations(const ConceptsDoc& doc, const std::filesystem::path& root);

}  // namespace orv::concepts
