/*
 * Builds the XML text in one string, preset by preset in the order given, with every element and
 * attribute name taken from `names`.
 */
#include "tools/reverb/reverb_presets.h"

namespace orv::reverb {

std::string PresetDocument(const std::vector<PresetSpec>& presets, const DocumentNames& names) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<" + names.root + ">\n";
  for (const PresetSpec& p : presets) {
    out += "  <" + names.preset;
    if (p.name) {
      out += " " + names.name + "=\"" + *p.name + "\"";
    }
    out += ">\n";
    // Pairs are written in list order, and a repeated name is written again.
    for (const auto& [name, value] : p.parameters) {
      out +=
          "    <" + names.parameter + " " + names.name + "=\"" + name + "\" " + names.value + "=\"" + value + "\"/>\n";
    }
    out += "  </" + names.preset + ">\n";
  }
  out += "</" + names.root + ">\n";
  return out;
}

}  // namespace orv::reverb
