#pragma once

// What the tests of scripts working together share: fresh guest memory with
// the image's texts, the title's native numbering leading to the natives at
// their guest addresses, a few recording natives of the tests' own, and
// modules assembled into script packages that the real package loader
// registers.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/system/startup/synthetic_title.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace natives_test {

// The tests' own natives, in a group the title leaves empty.
inline constexpr u32 kRecordNative = 0x0F01;       // (value): kept in Recorded()
inline constexpr u32 kRecordOwnerNative = 0x0F02;  // (): the owner slot's index, -1 for none
inline constexpr u32 kReleaseNative = 0x0F03;      // (name): the resource manager drops one reference

struct Value {
  u32 payload;
  s32 type;
  std::string text;  // for texts
  bool operator==(const Value&) const = default;
};
Value Int(s32 v);
Value Id(u32 v);
Value Nil();
std::vector<Value>& Recorded();

// Source text with the title's native numbers and the tests' own under
// their names: {spawn}, {end}, {running}, {handle}, {find}, {callhandle},
// {call}, {list}, {post}, {request}, {reply}, {read}, {record}, {owner},
// {release}; the state-variable natives {getvar}, {hasvar}, {setvar},
// {declare}, {getelem}, {setelem}; the resource natives {load:kind},
// {unload}, {seconds}, {waitfor}, {pending}, {loaded}, {language},
// {selectlanguage}; the suffixed-name natives {getsuffixed},
// {acquiresuffixed}, {releasesuffixed}, {loadbank}, {unloadbank}; and
// {key:name} for the name identifier of a module.
std::string Source(std::string text);

class ScriptsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override;

  // Assembles the modules (name, source) into one script package in a block
  // of allocator A and registers it. Answers the block.
  u32 Package(const std::vector<std::pair<std::string, std::string>>& modules);
  u32 Module(const std::string& name, const std::string& source) { return Package({{name, source}}); }
  // The package file of those modules, for a game data folder.
  static std::vector<u8> PackageFile(const std::vector<std::pair<std::string, std::string>>& modules);

  static ScriptInstanceSlot& SlotOf(u32 machine) { return *ScriptInstancePool::SlotOfMachine(machine); }

  orv::testing::ImageBuilder image_;
};

// Fresh guest memory with a system object on its real class table, and
// natives called directly with integer arguments.
class SystemObjectTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override;
  u32 Call(u32 native, std::initializer_list<u32> arguments = {});
  static u32 Payload(u32 record) { return orv::testing::NativeCallBuilder::ResultPayload(record); }
  static u32 Type(u32 record) { return orv::testing::NativeCallBuilder::ResultType(record); }

  orv::testing::ImageBuilder image_;
  u32 system_ = 0;
};

}  // namespace natives_test
