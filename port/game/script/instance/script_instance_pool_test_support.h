#pragma once

// The fixture of the script-instance pool's tests: natives that record what
// scripts hand them, and modules assembled into registered packages. The
// tests of code that runs scripts through the pool share it.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"

namespace script_pool_test {

using Pool = ScriptInstancePool;

// What the test natives saw, in call order: the argument, and the slot
// that owned the running code (-1 for none).
struct Seen {
  u32 value;
  s32 owner;
  bool operator==(const Seen&) const = default;
};
inline std::vector<Seen> g_seen;
inline bool g_kept = false;

inline s32 OwnerIndex(ScriptVm* vm) {
  const ScriptInstanceSlot* slot = Pool::OwnerSlot(vm->address());
  return slot == nullptr ? -1 : static_cast<s32>((slot->address() - Pool::kSlots) / sizeof(ScriptInstanceSlot));
}
// native 1 (value): records the value and the owner.
inline void Record(ScriptVm* vm, NativeCallRecord* r) { g_seen.push_back({r->ArgumentPayload(0), OwnerIndex(vm)}); }
// native 2 (key): ends the instances of the key.
inline void EndKey(ScriptVm*, NativeCallRecord* r) { Pool::EndByKey(r->ArgumentPayload(0)); }
// native 3 (block): the package's unload as the resource loader makes it.
inline void ReleasePackage(ScriptVm*, NativeCallRecord* r) {
  Pool::EndInstancesOfPackage(r->ArgumentPayload(0));
  g_kept = Pool::KeepsPackage(r->ArgumentPayload(0));
}

class ScriptInstancePoolFixture : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    g_seen.clear();
    g_kept = false;
    image_.TextAt(kEndHandlerNameText, kEndHandlerName);
    const u32 array = 0x82600000;
    image_.WordAt(NativeGroupTable::EntryAddress(0), array);
    image_.WordAt(array + 1 * 4, orv::testing::ImageBuilder::Bind(GuestEntry<&Record>, "Record"));
    image_.WordAt(array + 2 * 4, orv::testing::ImageBuilder::Bind(GuestEntry<&EndKey>, "EndKey"));
    image_.WordAt(array + 3 * 4, orv::testing::ImageBuilder::Bind(GuestEntry<&ReleasePackage>, "ReleasePackage"));
    Pool::Init();
  }

  // Assembles the modules into one script package in a block of allocator A
  // and registers it, as a kind-4 load does. Answers the block.
  u32 Package(const std::vector<std::pair<std::string, std::string>>& modules) {
    std::vector<orv::tools::ScriptPackageModule> files;
    for (const auto& [name, source] : modules) {
      auto result = orv::script_asm::Assemble(source);
      EXPECT_TRUE(result.ok) << name << ": " << result.error;
      files.push_back({NameId(name), name, result.module.bytes});
    }
    const std::vector<u8> bytes = orv::tools::ScriptPackageFile(files);
    const u32 block = AllocatorA().Allocate(static_cast<u32>(bytes.size()), 0);
    tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(ScriptPackage::Register(block), modules.size());
    return block;
  }
  u32 Module(const std::string& name, const std::string& source) { return Package({{name, source}}); }

  static ScriptInstanceSlot& SlotOf(u32 machine) { return *Pool::SlotOfMachine(machine); }
  static s32 Variable(u32 machine, u32 index) {
    return static_cast<s32>(Load<u32>(SlotOf(machine).vm.base.payloads + index * 4));
  }

  orv::testing::ImageBuilder image_;
};

}  // namespace script_pool_test
