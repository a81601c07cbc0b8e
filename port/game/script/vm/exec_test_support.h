#pragma once

// What the tests of modules, containers, the interpreter and calls share: a
// machine whose class answers the test natives, modules assembled from the
// text form and prepared in their own block, and values in guest memory.

#include <string>
#include <string_view>
#include <vector>

#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/vm_test_support.h"
#include "tools/script_asm/script_asm.h"

// The test natives, by identifier.
namespace TestNative {
inline constexpr u32 Echo = 1;       // result: argument 0 (nil without one)
inline constexpr u32 Sum = 2;        // result: the integer sum of the arguments
inline constexpr u32 CallAgain = 3;  // asks to be called again `callAgainTimes` times, then answers the calls made
inline constexpr u32 Stop = 4;       // stops the script, result integer 99
inline constexpr u32 Reenter = 5;    // calls the function named by argument 0 (an identifier) on the same machine
inline constexpr u32 BadState = 6;   // leaves run state 1, which no native may
inline constexpr u32 Record = 7;     // records its arguments and first-call flag
inline constexpr u32 ReenterWithArgs = 8;  // calls the function named by argument 0 with argument 1's elements
}  // namespace TestNative

struct NativeCall {
  u32 id;
  u8 firstCall;
  std::vector<ScriptValue> arguments;
  u32 argumentTypes;
  u32 argumentPayloads;
};

class ExecTest : public VmTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // Assembles the source, places it in a block of its own and prepares it;
  // the test fails when the source does not assemble.
  u32 Module(std::string_view source);
  // Places bytes in a block of `size` bytes (at least the bytes), unprepared.
  u32 Place(const std::vector<u8>& bytes, u32 size = 0);
  // The last assembled module.
  const orv::script_asm::Module& Assembled() const { return assembled_; }
  // Assembles, binds the module to the machine and runs its top-level code.
  u32 RunBody(std::string_view source, ScriptValue* out);

  ScriptValue* Out() { return Value(); }
  u32 Offset(const char* label) const { return assembled_.labels.at(label); }
  std::vector<u8> Assemble(std::string_view source);

  // Values on the stack from the bottom.
  std::vector<ScriptValue> Stack();

  // Gives the machine the game's native slot, which finds the test natives
  // (identifiers 1 to 255) through the native group table; the test
  // natives do the same there as through the test class's own slot.
  void UseGameNativeSlot();
  // Back to the test class's slot.
  void UseTestNativeSlot() { Vm()->classTable = nativeClassTable; }

  static ExecTest* current;
  std::vector<NativeCall> calls;
  u32 callAgainTimes = 1;
  // What Reenter's nested call answered and handed back.
  std::vector<u32> nestedAnswers;
  std::vector<ScriptValue> nestedResults;
  u32 nativeClassTable = 0;

 private:
  orv::script_asm::Module assembled_;
};
