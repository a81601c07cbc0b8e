#pragma once

// What the bridge's tests share: fresh guest memory with the image's end
// handler and handler names, the game's native table leading to the
// component natives at their guest addresses and to a few natives of the
// tests' own, and modules assembled from text, prepared and put into the
// module tree under their names.

#include <string>
#include <vector>

#include "port/game/script/bridge/script_component.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace bridge_test {

// Native numbers of the tests' sources.
inline constexpr u32 kSeeNative = 0x0001;         // (tag): records the tag and the context record
inline constexpr u32 kCallByHashNative = 0x0002;  // (machine, hash): CallFunctionByHash
inline constexpr u32 kUnloadByName = 0x0101;      // the component natives
inline constexpr u32 kLoadByName = 0x0102;
inline constexpr u32 kLoadByNameFlagged = 0x0103;

// The nine handler names the image's table points at.
inline constexpr const char* kHandlerNames[ScriptComponent::kHandlerCount] = {"on_a", "on_b", "on_c", "on_d", "on_e",
                                                                              "on_f", "on_g", "on_h", "on_i"};

struct Seen {
  s32 tag;
  u32 machine;  // of the context record, 0 when there was none
  u32 owner;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen>& Seens();

class BridgeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override;

  // Assembles the source, prepares the module and puts a module record
  // with the name's identifier into the module tree. Answers the record.
  u32 Module(const std::string& name, const std::string& source);
  static u32 ModuleOf(u32 record);
  // A constructed game machine of its own.
  u32 NewMachine();
  // A component with two constructed machines and every handler entry
  // 0xAAAAAAAA.
  u32 NewComponent();
  static ScriptComponent& Component(u32 component) { return *Translate<ScriptComponent>(component); }
  static InstanceScriptVm& Machine(u32 machine) { return *Translate<InstanceScriptVm>(machine); }

  orv::testing::ImageBuilder image_;
};

}  // namespace bridge_test
