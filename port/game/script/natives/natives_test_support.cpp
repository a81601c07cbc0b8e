/*
 * Prepares guest memory for script tests and turns readable script source into registered
 * packages. ScriptsTest::SetUp runs the static initialisers and then enters each native in the
 * two-level table, group array first and function second, with the tests' own natives beside the
 * title's. Source swaps the names in braces for numbers, PackageFile assembles the result, and
 * Package copies the file into guest memory and registers it. Scripts report back through the
 * recording natives, which append to the one list behind Recorded(). SystemObjectTest skips
 * scripts and calls a native directly on a prepared call record.
 */
#include "port/game/script/natives/natives_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/system/services/system_operations.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"

namespace natives_test {

namespace {

using orv::testing::ImageBuilder;
namespace title = synthetic_title;

// One group holds 256 function addresses of four bytes, one for each value of a native number's
// low byte.
constexpr u32 kGroupArraySize = 256 * 4;

void RecordValue(ScriptVm*, NativeCallRecord* r) {
  const ScriptValue v = r->Argument(0);
  // Equality of Value compares the payload too, so two recorded texts with the same letters at
  // different guest addresses are not equal.
  Value seen{v.payload, v.type, {}};
  if (v.IsText()) {
    // The letters are copied to the host, so a test can still read them after the script's string
    // is gone.
    seen.text = std::string(GuestTextAt(v.payload));
  }
  Recorded().push_back(seen);
}

void RecordOwner(ScriptVm* vm, NativeCallRecord*) {
  const ScriptInstanceSlot* slot = ScriptInstancePool::OwnerSlot(vm->address());
  // The slot number comes from the address: a slot two slot sizes past kSlots gives 2.
  const s32 index = slot == nullptr
                        ? -1
                        : static_cast<s32>((slot->address() - ScriptInstancePool::kSlots) / sizeof(ScriptInstanceSlot));
  Recorded().push_back(Int(index));
}

void ReleaseResource(ScriptVm*, NativeCallRecord* r) {
  ResourceManager::Release(FileSystemInstance(), r->ArgumentPayload(0));
}

// Number 0x0F01 splits into group 0x0F and entry 1: its array starts 15 * 1024 bytes into
// kNativeArrays and the function goes 4 bytes into that array. Natives of one group write the same
// array address again, so their order does not matter.
void PutNative(ImageBuilder& image, u32 number, u32 function) {
  const u32 group = (number >> 8) & 0xFF;
  const u32 array = title::kNativeArrays + group * kGroupArraySize;
  image.WordAt(NativeGroupTable::EntryAddress(group), array);
  image.WordAt(array + (number & 0xFF) * 4, function);
}

}  // namespace

// A negative number keeps its bits in the payload: -1 is recorded as 0xFFFFFFFF.
Value Int(s32 v) { return {static_cast<u32>(v), ScriptType::Int, {}}; }
Value Id(u32 v) { return {v, ScriptType::UInt, {}}; }
Value Nil() { return {0, ScriptType::Nil, {}}; }

// The list outlives a single test, because natives have no fixture to reach; ScriptsTest::SetUp
// empties it.
std::vector<Value>& Recorded() {
  static std::vector<Value> recorded;
  return recorded;
}

std::string Source(std::string text) {
  const std::pair<const char*, u32> numbers[] = {
      {"{spawn}", title::kSpawnInstanceNative},
      {"{end}", title::kEndInstancesNative},
      {"{running}", title::kIsInstanceRunningNative},
      {"{handle}", title::kGetInstanceHandleNative},
      {"{find}", title::kFindInstanceFunctionNative},
      {"{callhandle}", title::kCallHandleFunctionNative},
      {"{call}", title::kCallInstanceFunctionNative},
      {"{list}", title::kListLoadedModulesNative},
      {"{post}", title::kPostEventNative},
      {"{request}", title::kRequestAndWaitNative},
      {"{reply}", title::kSendReplyNative},
      {"{read}", title::kReadEventsNative},
      {"{record}", kRecordNative},
      {"{owner}", kRecordOwnerNative},
      {"{release}", kReleaseNative},
      {"{getvar}", title::kGetStateVariableNative},
      {"{hasvar}", title::kHasStateVariableNative},
      {"{setvar}", title::kSetStateVariableNative},
      {"{declare}", title::kDeclareStateArrayNative},
      {"{getelem}", title::kGetStateElementNative},
      {"{setelem}", title::kSetStateElementNative},
      {"{unload}", title::kReleaseResourceNative},
      {"{seconds}", title::kWaitSecondsNative},
      {"{waitfor}", title::kWaitForResourceNative},
      {"{pending}", title::kIsResourcePendingNative},
      {"{loaded}", title::kGetLoadedResourceNative},
      {"{language}", title::kGetLanguageIndexNative},
      {"{selectlanguage}", title::kSelectLanguageNative},
      {"{getsuffixed}", title::kGetSuffixedResourceNative},
      {"{acquiresuffixed}", title::kAcquireSuffixedNative},
      {"{releasesuffixed}", title::kReleaseSuffixedNative},
      {"{loadbank}", title::kLoadTextBankNative},
      {"{unloadbank}", title::kUnloadTextBankNative},
  };
  for (const auto& [name, number] : numbers) {
    // The search restarts from the beginning and ends because the hexadecimal text put in holds no
    // braces. The braces belong to the name, so {call} does not match inside {callhandle}.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
      text.replace(at, std::string_view(name).size(), fmt::format("{:#x}", number));
    }
  }
  const std::regex load(R"(\{load:([0-9]+)\})");
  std::smatch kind;
  while (std::regex_search(text, kind, load)) {
    // {load:3} becomes kLoadResourceNatives + 3. The match points into text, so its position,
    // length and digits are all read before replace changes the string.
    text.replace(kind.position(0), kind.length(0),
                 fmt::format("{:#x}", title::kLoadResourceNatives + std::stoul(kind[1].str())));
  }
  const std::regex key(R"(\{key:([a-z0-9_]+)\})");
  std::smatch m;
  while (std::regex_search(text, m, key)) {
    text.replace(m.position(0), m.length(0), fmt::format("{:#x}", NameId(m[1].str())));
  }
  return text;
}

void ScriptsTest::SetUp() {
  GuestTest::SetUp();
  RunStaticInitialisers();
  Recorded().clear();
  image_.TextAt(kEndHandlerNameText, kEndHandlerName);
  for (const title::TitleNative& native : title::kNatives) {
    PutNative(image_, native.number, native.function);
  }
  PutNative(image_, kRecordNative, ImageBuilder::Bind(GuestEntry<&RecordValue>, "RecordValue"));
  PutNative(image_, kRecordOwnerNative, ImageBuilder::Bind(GuestEntry<&RecordOwner>, "RecordOwner"));
  PutNative(image_, kReleaseNative, ImageBuilder::Bind(GuestEntry<&ReleaseResource>, "ReleaseResource"));
  ScriptInstancePool::Init();
}

std::vector<u8> ScriptsTest::PackageFile(const std::vector<std::pair<std::string, std::string>>& modules) {
  std::vector<orv::tools::ScriptPackageModule> files;
  for (const auto& [name, source] : modules) {
    auto result = orv::script_asm::Assemble(Source(source));
    // A module that fails to assemble fails the test without stopping it, so the errors of later
    // modules are reported as well.
    EXPECT_TRUE(result.ok) << name << ": " << result.error;
    files.push_back({NameId(name), name, result.module.bytes});
  }
  return orv::tools::ScriptPackageFile(files);
}

// The block is not freed here; the caller gets its address. Registering must report as many
// modules as were given.
u32 ScriptsTest::Package(const std::vector<std::pair<std::string, std::string>>& modules) {
  const std::vector<u8> bytes = PackageFile(modules);
  const u32 block = AllocatorA().Allocate(static_cast<u32>(bytes.size()), 0);
  tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
  EXPECT_EQ(ScriptPackage::Register(block), modules.size());
  return block;
}

void SystemObjectTest::SetUp() {
  GuestTest::SetUp();
  RunStaticInitialisers();
  system_ = image_.Reserve(sizeof(SystemServices), 16);
  // No constructor runs on the reserved memory; the class table is set by hand before the object
  // becomes the system instance, so virtual calls find it.
  Translate<SystemServicesBase>(system_)->classTable = SystemServicesClassTable();
  SystemServicesInstance() = system_;
}

// Each argument is passed with the integer type, so a native that checks for a text sees none.
// Payload and Type read the returned record.
u32 SystemObjectTest::Call(u32 native, std::initializer_list<u32> arguments) {
  orv::testing::NativeCallBuilder call(image_);
  for (u32 a : arguments) {
    call.Argument(a, orv::testing::script_type::kInt);
  }
  return call.Call(native, 0);
}

}  // namespace natives_test
