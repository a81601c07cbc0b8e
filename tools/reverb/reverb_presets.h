#pragma once

// Reverb preset documents for tests and seeds: the definition text the
// sound service reads its reverb presets from, a declaration and one root
// element holding preset elements (named or not) with their parameter
// elements, each parameter a name and a value attribute. Values are written
// as given, so a test can hand over any text the reader must cope with.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::reverb {

struct PresetSpec {
  std::optional<std::string> name;                              // no name attribute when empty
  std::vector<std::pair<std::string, std::string>> parameters;  // name, value text
};

// The element and attribute names the document is written with.
struct DocumentNames {
  std::string root = "ReverbPresets";
  std::string preset = "ReverbPreset";
  std::string parameter = "Parameter";
  std::string name = "Name";
  std::string value = "Value";
};

std::string PresetDocument(const std::vector<PresetSpec>& presets, const DocumentNames& names = {});

}  // namespace orv::reverb
