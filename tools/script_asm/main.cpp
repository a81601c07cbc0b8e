// orv-script-asm: assembles the text form of a script into a compiled module.

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tools/script_asm/script_asm.h"

// Exits with 2 for bad usage and 1 when reading, assembling or writing fails.
int main(int argc, char** argv) {
  std::string input;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "-o" || arg == "--output") && i + 1 < argc) {
      output = argv[++i];
    } else if (input.empty() && !arg.empty() && arg[0] != '-') {
      input = arg;
    } else {
      // An empty input stands for bad usage: a second input, an unknown option or an -o without a
      // value ends up here and leads to the usage text.
      input.clear();
      break;
    }
  }
  if (input.empty() || output.empty()) {
    fmt::print(stderr, "usage: orv-script-asm INPUT.sasm -o OUTPUT.bin\n");
    return 2;
  }
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    fmt::print(stderr, "orv-script-asm: cannot read {}\n", input);
    return 1;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  orv::script_asm::Result result = orv::script_asm::Assemble(source);
  if (!result.ok) {
    fmt::print(stderr, "{}: {}\n", input, result.error);
    return 1;
  }
  // Opened only after assembly succeeded, because opening truncates: a source with errors leaves
  // an earlier output as it was.
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(result.module.bytes.data()),
            static_cast<std::streamsize>(result.module.bytes.size()));
  if (!out) {
    fmt::print(stderr, "orv-script-asm: cannot write {}\n", output);
    return 1;
  }
  return 0;
}
