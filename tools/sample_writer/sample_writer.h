#pragma once

// What the sample-file commands share: a malformed kind chosen by name on
// the command line, the usage text listing the kinds, and the bytes written
// to a file or to standard output.

#include <cstddef>
#include <fstream>
#include <iostream>
#include <string_view>

namespace orv::tools {

template <typename Damage>
struct DamageName {
  std::string_view name;
  Damage damage;
};

// The kind of that name into `out`; false when no kind has it.
template <typename Damage, std::size_t N>
bool FindDamage(const DamageName<Damage> (&kinds)[N], std::string_view name, Damage* out) {
  for (const DamageName<Damage>& d : kinds) {
    if (d.name == name) {
      *out = d.damage;
      return true;
    }
  }
  return false;
}

// Prints the usage line and the kinds; answers the exit code 2.
template <typename Damage, std::size_t N>
int PrintUsage(const char* program, std::string_view options, const DamageName<Damage> (&kinds)[N]) {
  std::cerr << "usage: " << program << " " << options << "\nkinds:";
  for (const DamageName<Damage>& d : kinds) std::cerr << " " << d.name;
  std::cerr << "\n";
  return 2;
}

// The bytes to the file, or to standard output without one; answers the
// exit code (1 when the file cannot be written).
inline int WriteSample(const char* output, const char* data, std::size_t size) {
  if (output == nullptr) {
    std::cout.write(data, static_cast<std::streamsize>(size));
    return std::cout ? 0 : 1;
  }
  std::ofstream file(output, std::ios::binary);
  if (!file || !file.write(data, static_cast<std::streamsize>(size))) {
    std::cerr << "cannot write " << output << "\n";
    return 1;
  }
  return 0;
}

}  // namespace orv::tools
