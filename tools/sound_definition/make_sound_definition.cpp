// Writes the sample sound definition document, or one of its malformed
// kinds, to a file or to standard output.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string_view>

#include "tools/sound_definition/sound_definition_builder.h"

namespace {

struct DamageName {
  std::string_view name;
  orv::tools::Damage damage;
};
constexpr DamageName kDamages[] = {{"none", orv::tools::Damage::kNone},
                                   {"no-declaration", orv::tools::Damage::kNoDeclaration},
                                   {"refused-encoding", orv::tools::Damage::kRefusedEncoding},
                                   {"unclosed-root", orv::tools::Damage::kUnclosedRoot},
                                   {"unclosed-last", orv::tools::Damage::kUnclosedLast},
                                   {"unquoted-value", orv::tools::Damage::kUnquotedValue},
                                   {"too-deep", orv::tools::Damage::kTooDeep},
                                   {"long-name", orv::tools::Damage::kLongName}};

int Usage(const char* program) {
  std::cerr << "usage: " << program << " [--damage KIND] [OUTPUT]\nkinds:";
  for (const DamageName& d : kDamages) std::cerr << " " << d.name;
  std::cerr << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  orv::tools::SoundDocument document = orv::tools::SampleSoundDocument();
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--damage" && i + 1 < argc) {
      const std::string_view kind = argv[++i];
      bool known = false;
      for (const DamageName& d : kDamages) {
        if (d.name == kind) {
          document.damage = d.damage;
          known = true;
        }
      }
      if (!known) {
        std::cerr << "unknown damage kind \"" << kind << "\"\n";
        return Usage(argv[0]);
      }
    } else if (output == nullptr && !arg.starts_with("-")) {
      output = argv[i];
    } else {
      return Usage(argv[0]);
    }
  }
  const std::string text = orv::tools::BuildSoundDefinition(document);
  if (output == nullptr) {
    std::cout << text;
    return 0;
  }
  std::ofstream file(output, std::ios::binary);
  if (!file || !file.write(text.data(), static_cast<std::streamsize>(text.size()))) {
    std::cerr << "cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
