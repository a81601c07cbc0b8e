// orv-make-package: writes a package file the game's file layer mounts.
//
//   orv-make-package OUTPUT [--compress] NAME=FILE ...
//
// NAME is the name the game asks the file layer for ("scenes/intro.bin");
// --compress stores the following files in the game's compressed format.
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "tools/package/package_builder.h"

namespace {

int Usage(const std::string& problem) {
  fmt::print(stderr, "orv-make-package: {}\n", problem);
  fmt::print(stderr, "usage: orv-make-package OUTPUT [--compress] [--plain] NAME=FILE ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return Usage("an output file and at least one NAME=FILE are needed");
  }
  orv::tools::PackageBuilder builder;
  bool compress = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--compress" || arg == "--plain") {
      compress = arg == "--compress";
      continue;
    }
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      return Usage(fmt::format("'{}' is not NAME=FILE", arg));
    }
    std::string name = arg.substr(0, eq);
    std::ifstream in(arg.substr(eq + 1), std::ios::binary);
    if (!in) {
      return Usage(fmt::format("cannot read {}", arg.substr(eq + 1)));
    }
    orv::tools::Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!builder.Add(name, compress ? orv::tools::CompressedFile(data) : data)) {
      return Usage(fmt::format("'{}' has the key of a name given before", name));
    }
  }
  orv::tools::Bytes out = builder.Build();
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) {
    fmt::print(stderr, "orv-make-package: cannot write {}\n", argv[1]);
    return 1;
  }
  return 0;
}
