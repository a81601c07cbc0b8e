// Writes the sample binary sound definition image, or one of its malformed
// kinds, to a file or to standard output.

#include <fstream>
#include <iostream>
#include <string_view>

#include "tools/definition_image/definition_image_builder.h"

namespace {

struct DamageName {
  std::string_view name;
  orv::tools::ImageDamage damage;
};
constexpr DamageName kDamages[] = {{"none", orv::tools::ImageDamage::kNone},
                                   {"cut-record", orv::tools::ImageDamage::kCutRecord},
                                   {"unterminated-text", orv::tools::ImageDamage::kUnterminatedText},
                                   {"chain-turning-back", orv::tools::ImageDamage::kChainTurningBack}};

int Usage(const char* program) {
  std::cerr << "usage: " << program << " [--damage KIND] [--swapped] [OUTPUT]\nkinds:";
  for (const DamageName& d : kDamages) std::cerr << " " << d.name;
  std::cerr << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  orv::tools::DefinitionImage image = orv::tools::SampleDefinitionImage();
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--damage" && i + 1 < argc) {
      const std::string_view kind = argv[++i];
      bool known = false;
      for (const DamageName& d : kDamages) {
        if (d.name == kind) {
          image.damage = d.damage;
          known = true;
        }
      }
      if (!known) {
        std::cerr << "unknown damage kind \"" << kind << "\"\n";
        return Usage(argv[0]);
      }
    } else if (arg == "--swapped") {
      image.otherByteOrder = true;
    } else if (output == nullptr && !arg.starts_with("-")) {
      output = argv[i];
    } else {
      return Usage(argv[0]);
    }
  }
  const auto bytes = orv::tools::BuildDefinitionImage(image);
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  if (output == nullptr) {
    std::cout.write(data, static_cast<std::streamsize>(bytes.size()));
    return 0;
  }
  std::ofstream file(output, std::ios::binary);
  if (!file || !file.write(data, static_cast<std::streamsize>(bytes.size()))) {
    std::cerr << "cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
