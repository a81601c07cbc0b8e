// Writes the sample binary sound definition image, or one of its malformed
// kinds, to a file or to standard output.

#include <iostream>
#include <string_view>

#include "tools/definition_image/definition_image_builder.h"
#include "tools/sample_writer/sample_writer.h"

namespace {

using DamageName = orv::tools::DamageName<orv::tools::ImageDamage>;
// The same table serves the lookup of the --damage value and the usage text, so a kind added here
// reaches both.
constexpr DamageName kDamages[] = {{"none", orv::tools::ImageDamage::kNone},
                                   {"cut-record", orv::tools::ImageDamage::kCutRecord},
                                   {"unterminated-text", orv::tools::ImageDamage::kUnterminatedText},
                                   {"chain-turning-back", orv::tools::ImageDamage::kChainTurningBack}};

int Usage(const char* program) {
  return orv::tools::PrintUsage(program, "[--damage KIND] [--swapped] [OUTPUT]", kDamages);
}

}  // namespace

// Starts from the sample and applies the arguments in order, so a repeated --damage keeps the last
// kind. With no file name, output stays null and is handed to WriteSample that way.
int main(int argc, char** argv) {
  orv::tools::DefinitionImage image = orv::tools::SampleDefinitionImage();
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The bound is checked before ++i: a trailing --damage without a value fits no branch and ends
    // in the usage text.
    if (arg == "--damage" && i + 1 < argc) {
      const std::string_view kind = argv[++i];
      if (!orv::tools::FindDamage(kDamages, kind, &image.damage)) {
        std::cerr << "unknown damage kind \"" << kind << "\"\n";
        return Usage(argv[0]);
      }
    } else if (arg == "--swapped") {
      image.otherByteOrder = true;
    } else if (output == nullptr && !arg.starts_with("-")) {
      // Taken once only; a second name, or an unknown argument starting with a dash, leads to the
      // usage text.
      output = argv[i];
    } else {
      return Usage(argv[0]);
    }
  }
  const auto bytes = orv::tools::BuildDefinitionImage(image);
  return orv::tools::WriteSample(output, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
