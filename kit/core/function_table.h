#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "kit/core/image_info.h"
#include "kit/core/types.h"

namespace tol::runtime {

// Registration of a host function under a guest address, made once by a
// static initialiser of the code that defines the function.
class GuestFunctionRegistrar {
 public:
  GuestFunctionRegistrar(u32 guest_address, PPCFunc* function, const char* name);
};

struct RegisteredFunction {
  u32 guest_address;
  PPCFunc* function;
  const char* name;
};

// Every registration so far, sorted by guest address. A second registration
// of one address is a build fault and ends the program at start-up.
const std::vector<RegisteredFunction>& RegisteredFunctions();

// The image's function table built from the registrations that fall in the
// code range (sorted, ended by a zero row). Stays valid for the process.
const PPCFuncMapping* BuildFunctionMappings(u32 code_base, u32 code_size);

// Ranges of the loaded image, and the indirect-call table directly after it:
// one 8-byte slot per 4-byte code address.
struct ImageRanges {
  u32 code_base = 0;
  u32 code_size = 0;
  u32 image_base = 0;
  u32 image_size = 0;
  u32 IndirectTableAddress() const { return image_base + image_size; }
  u32 IndirectTableSize() const { return code_size * 2; }
  bool InCode(u32 address) const { return address >= code_base && address - code_base < code_size; }
};

// Installs the ranges and fills the indirect-call table of the current guest
// memory from the given mappings (null: the registrations).
void InstallImage(const ImageRanges& ranges, const PPCFuncMapping* mappings = nullptr);
const ImageRanges& CurrentImage();
void ResetImage();

// Host function for a registered or assigned guest address outside the
// indirect-call table, or for a code address whose slot is empty. Null when
// nothing is known at that address.
PPCFunc* ResolveIndirectFunction(u32 guest_address);

// The same answer found by searching the registrations under their lock; the
// lock-free table ResolveIndirectFunction reads mirrors it.
PPCFunc* SearchRegisteredFunction(u32 guest_address);

// Registers a host function at run time (stand-in objects, test doubles).
// The address is taken from the assigned range when 0 is given.
u32 RegisterHostFunction(PPCFunc* function, u32 guest_address = 0, const char* name = "");
void UnregisterHostFunction(u32 guest_address);

// The run-time registrations as they are now, and a function that puts them
// back: fuzzing returns to the state its set-up left after every input,
// when the class tables it fills in guest memory are empty again.
std::function<void()> KeepHostFunctions();

// What an indirect call through guest address A reaches: the slot of the
// indirect-call table in the code range, else ResolveIndirectFunction.
PPCFunc* LookupFunction(u32 guest_address);

// Name of a registered function, for diagnostics; empty when unknown.
std::string_view FunctionName(u32 guest_address);

}  // namespace tol::runtime
