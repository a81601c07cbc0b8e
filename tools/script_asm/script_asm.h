#pragma once

// The module assembler: turns the readable text form of a script (README.md)
// into a compiled module laid out as the machine loads it: header, code,
// sorted function table, value table with its fix-up marks, imports, source
// names, constant containers and texts.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"

namespace orv::script_asm {

struct Module {
  std::vector<tol::u8> bytes;
  tol::u32 codeOffset = 0;
  std::map<std::string, tol::u32> labels;     // code positions
  std::map<std::string, tol::u32> constants;  // value table indices
  std::map<std::string, tol::u32> functions;  // label -> name identifier
};

struct Result {
  bool ok = false;
  Module module;
  std::string error;  // "line N: what is wrong"
};

Result Assemble(std::string_view source);

}  // namespace orv::script_asm
