// Writes the sample sound definition document, or one of its malformed
// kinds, to a file or to standard output.

#include <iostream>
#include <string>
#include <string_view>

#include "tools/sample_writer/sample_writer.h"
#include "tools/sound_definition/sound_definition_builder.h"

namespace {

using DamageName = orv::tools::DamageName<orv::tools::Damage>;
// Both the usage text and the lookup of the --damage argument take their kinds from this table, so
// a new Damage value can be chosen on the command line only once it has a row here.
constexpr DamageName kDamages[] = {{"none", orv::tools::Damage::kNone},
                                   {"no-declaration", orv::tools::Damage::kNoDeclaration},
                                   {"refused-encoding", orv::tools::Damage::kRefusedEncoding},
                                   {"unclosed-root", orv::tools::Damage::kUnclosedRoot},
                                   {"unclosed-last", orv::tools::Damage::kUnclosedLast},
                                   {"unquoted-value", orv::tools::Damage::kUnquotedValue},
                                   {"too-deep", orv::tools::Damage::kTooDeep},
                                   {"long-name", orv::tools::Damage::kLongName}};

int Usage(const char* program) { return orv::tools::PrintUsage(program, "[--damage KIND] [OUTPUT]", kDamages); }

}  // namespace

// Starts from the sample document and lets the arguments change only its damage and the output
// path. With no path, output stays null when it reaches WriteSample.
int main(int argc, char** argv) {
  orv::tools::SoundDocument document = orv::tools::SampleSoundDocument();
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A trailing --damage without a kind fails this test and, as it starts with a dash, the next
    // one too, so it ends in the usage text. A second path ends there as well, because output is
    // already set.
    if (arg == "--damage" && i + 1 < argc) {
      const std::string_view kind = argv[++i];
      if (!orv::tools::FindDamage(kDamages, kind, &document.damage)) {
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
  return orv::tools::WriteSample(output, text.data(), text.size());
}
