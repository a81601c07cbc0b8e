// The object family's natives, called by assembled scripts through the real
// interpreter and the native group table. A helper native hands scripts a
// scene resource value, which no script text can spell.

#include "port/game/world/objects/object_natives.h"

#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/instance/id_table.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/shaders/precompiled_shaders.h"
#include "port/game/render/shaders/shader_worker.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_type_statics.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/objects/model_object.h"
#include "port/generated/default/port_addresses.h"
#include "testing/definition_list_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"
#include "tools/script_asm/script_asm.h"

namespace {

using tol::system::ScopedCallLog;

// Guest address given to the native table helper for the arrays behind the group table.
constexpr u32 kNativeArrays = 0x82600000;
// Native numbers of the test's table.
constexpr u32 kSetModelDrawing = 0x0101;
// The scripts below spell these numbers out as literals, so a change here has to be made in their
// text too.
constexpr u32 kFindSceneNode = 0x0102;
constexpr u32 kGetSceneEntryItems = 0x0103;
constexpr u32 kLoadShader = 0x0104;
constexpr u32 kSetUpShader = 0x0105;
constexpr u32 kEmpty = 0x0106;
constexpr u32 kResource = 0x0201;       // () -> the test's resource as a scene resource value
constexpr u32 kWrongResource = 0x0202;  // () -> the same address as a scene node value
constexpr u32 kBreakArrays = 0x0203;    // () -> nil; from now on the array type makes integers

// Read when a script calls the helper natives, so a test can change the resource between two runs.
u32 g_resource = 0;
// What the broken array type makes: an integer whose payload looks like an
// array of two elements, so that writes through it would show.
u32 g_fake_array = 0;
u32 g_fake_elements = 0;
// Private copy of the array type's dispatch table, in which the create slot is replaced.
u32 g_broken_table = 0;

void Resource(ScriptVm*, NativeCallRecord* record) { record->result.Construct(g_resource, ScriptSceneResourceType()); }
// Hands out the same address as the right resource, so only the type code can make a native turn
// it down.
void WrongResource(ScriptVm*, NativeCallRecord* record) { record->result.Construct(g_resource, ScriptSceneNodeType()); }
// Stands in the array type's create slot. It ignores the requested length and answers 1 with an
// integer as the result.
u32 MakeInteger(u32 /*descriptor*/, ScriptCreateRequest* request) {
  request->result = ScriptValue{g_fake_array, ScriptType::Int};
  return 1;
}
// Runs as a native so that the script itself can break the type partway, after the machine has
// been set up.
void BreakArrays(ScriptVm*, NativeCallRecord*) {
  const u32 descriptor = ScriptArray::Descriptor();
  // Copies the slots below the create slot, which keep working as before; the create slot is
  // filled separately.
  tol::memory::Copy(g_broken_table, Load<u32>(descriptor), ScriptTypeSlot::Create);
  Store<u32>(g_broken_table + ScriptTypeSlot::Create,
             tol::runtime::RegisterHostFunction(GuestEntry<&MakeInteger>, 0, "MakeInteger"));
  // Only the descriptor's table pointer changes, not the table it pointed to, so putting the old
  // pointer back undoes the break.
  Store<u32>(descriptor, g_broken_table);
}

// Each test gets a native table with the natives under test, entered at their guest addresses,
// beside the three helpers. Scripts therefore reach them through number look-up and the call
// record, as in play.
class ObjectNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Comes before the table is filled and before any script runs, since the natives compare type
    // codes held in static data.
    RunStaticInitialisers();
    orv::testing::NativeTable natives(image_, NativeGroupTable::kAddress, kNativeArrays);
    natives.Put(kSetModelDrawing, orv::addr::kSetModelDrawingNative);
    natives.Put(kFindSceneNode, orv::addr::kFindSceneNodeNative);
    natives.Put(kGetSceneEntryItems, orv::addr::kGetSceneEntryItemsNative);
    natives.Put(kLoadShader, orv::addr::kLoadShaderNative);
    natives.Put(kSetUpShader, orv::addr::kSetUpShaderState);
    natives.Put(kEmpty, orv::addr::kObjectFamilyEmptyNative);
    natives.Bind(kResource, GuestEntry<&Resource>, "Resource");
    natives.Bind(kWrongResource, GuestEntry<&WrongResource>, "WrongResource");
    natives.Bind(kBreakArrays, GuestEntry<&BreakArrays>, "BreakArrays");
  }

  // Runs the script and answers the value it returned.
  ScriptValue Run(const std::string& source) {
    // Assembles the text, copies the module into guest memory, prepares it there and runs its
    // body. An assembly error is reported with the assembler's own message.
    auto assembled = orv::script_asm::Assemble(source);
    EXPECT_TRUE(assembled.ok) << assembled.error;
    const auto& bytes = assembled.module.bytes;
    // The interpreter reads guest memory, so the bytes cannot stay in the host's vector.
    const u32 module = image_.Reserve(static_cast<u32>(bytes.size()), 16);
    tol::memory::Write(module, bytes.data(), static_cast<u32>(bytes.size()));
    PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
    // A new machine for each run keeps one script's stack from reaching the next; the drawing
    // switch, shader set and type descriptors do carry over.
    const u32 machine = image_.Reserve(sizeof(InstanceScriptVm), 16);
    InstanceScriptVm::Construct(machine);
    ScriptVm& vm = Translate<InstanceScriptVm>(machine)->base;
    vm.LoadModule(module);
    out_ = image_.Reserve(sizeof(ScriptValue), 8);
    *Translate<ScriptValue>(out_) = ScriptValue{};
    // The body must answer 1; a script that failed would otherwise pass as one that returned nil.
    EXPECT_EQ(vm.RunModuleBody(Translate<ScriptValue>(out_)), 1u);
    return *Translate<ScriptValue>(out_);
  }
  // The items of an array value.
  static std::vector<u32> Items(const ScriptValue& v) {
    // The payload is read as an array without a check, so callers make sure of the type first.
    std::vector<u32> items;
    const ScriptArray& a = ScriptArray::At(v.payload);
    for (s32 i = 0; i < a.count; ++i) {
      // Elements are whole script values of 8 bytes, type and payload, so item 2 is at elements +
      // 16.
      const ScriptValue& e = *Translate<ScriptValue>(a.elements + 8 * static_cast<u32>(i));
      EXPECT_EQ(e.type, ScriptType::UInt) << "item " << i;
      items.push_back(e.payload);
    }
    return items;
  }

  orv::testing::ImageBuilder image_;
  u32 out_ = 0;
};

// Covers a positive, a zero, a negative and a nil argument.
TEST_F(ObjectNativesTest, TheDrawingSwitchFollowsTheArgument) {
  struct Row {
    const char* argument;
    u8 drawing;
  };
  for (const Row row : {Row{"push.int 5", 1}, Row{"push.int 0", 0}, Row{"push.int -1", 1}, Row{"push.nil", 0}}) {
    // Starts from the opposite state, so a native that did nothing would fail in each row.
    DrawingSwitch() = row.drawing == 0 ? 1 : 0;
    // The first operand of the native instruction is the number of arguments, the second the
    // native's number.
    const ScriptValue v = Run("    " + std::string(row.argument) + "\n    native 1, 0x0101\n    return\n");
    EXPECT_EQ(DrawingSwitch(), row.drawing) << row.argument;
    EXPECT_EQ(v.type, ScriptType::Nil) << "the result is not written";
  }
}

// One list serves a hit, a missing name and a wrong type; the address is then set to 0 for the
// last case.
TEST_F(ObjectNativesTest, ASceneNodeIsFoundByNameInAResourceOnly) {
  // A node list of two items bound to records named 0x51 and 0x52.
  std::vector<u32> items;
  for (u32 name : {0x51u, 0x52u}) {
    const u32 record = loaded_file_test::Zeroed(64);
    Store<u32>(record + NodeList::kRecordNameOffset, name);
    const u32 item = loaded_file_test::Zeroed(128);
    // Ties the item to its record through a zeroed bind block, because the name is stored in the
    // record and not in the item.
    orv::testing::BindItem(item, loaded_file_test::Zeroed(orv::testing::kBindBlockSize), record);
    items.push_back(item);
  }
  // The list's array in an allocation, as loaded lists are.
  const u32 array = AllocateMemory(8);
  Store<u32>(array, items[0]);
  Store<u32>(array + 4, items[1]);
  // The resource is laid out as a count of 2 followed by the address of the item array.
  g_resource = image_.Words({2, array});

  // The wanted name belongs to the second item, so a search that stopped at the first would not
  // pass.
  ScriptValue v = Run("    native 0, 0x0201\n    push.uint 0x52\n    native 2, 0x0102\n    return\n");
  EXPECT_EQ(v.type, ScriptSceneNodeType());
  EXPECT_EQ(v.payload, items[1]);
  v = Run("    native 0, 0x0201\n    push.uint 0x53\n    native 2, 0x0102\n    return\n");
  EXPECT_EQ(v.type, ScriptType::Nil) << "no such node";
  // The name exists at this address, so nil here can only come from the type check.
  v = Run("    native 0, 0x0202\n    push.uint 0x52\n    native 2, 0x0102\n    return\n");
  EXPECT_EQ(v.type, ScriptType::Nil) << "a type mismatch";
  // The type is now right and only the address is 0, which tests the second half of the guard.
  g_resource = 0;
  v = Run("    native 0, 0x0201\n    push.uint 0\n    native 2, 0x0102\n    return\n");
  EXPECT_EQ(v.type, ScriptType::Nil) << "a resource of address 0 is not searched";
}

TEST_F(ObjectNativesTest, AnEntrysItemsComeBackAsAnArray) {
  const u32 items = image_.Words({0x1000, 0x2000, 0x3000});
  // Two entries of three words each: identifier, count and items address. The first has a count of
  // 0 although its items address is valid.
  const u32 entries = image_.Words({0x0E0, 0, items, 0x0E3, 3, items});
  // For this look-up the entry count is at +16 and the entries' address at +20 of the resource.
  g_resource = image_.Words({0, 0, 0, 0, 2, entries});
  const std::string call = "    native 0, 0x0201\n    push.uint {}\n    native 2, 0x0103\n    return\n";
  // Fills the identifier into the script text, so the cases differ in that number alone.
  auto run = [&](u32 id) { return Run(fmt::format(fmt::runtime(call), id)); };

  ScriptValue v = run(0x0E3);
  // Has to stop the test on failure, since the items are then read through the payload.
  ASSERT_EQ(v.type, ScriptType::Array);
  EXPECT_EQ(Items(v), (std::vector<u32>{0x1000, 0x2000, 0x3000}));
  v = run(0x0E0);
  ASSERT_EQ(v.type, ScriptType::Array) << "a count of 0 answers an empty array";
  EXPECT_TRUE(Items(v).empty());
  EXPECT_EQ(run(0x0E9).type, ScriptType::Nil) << "no entry";
  v = Run("    native 0, 0x0202\n    push.uint 0x0E3\n    native 2, 0x0103\n    return\n");
  EXPECT_EQ(v.type, ScriptType::Nil) << "a type mismatch";
}

// The array type is broken inside the script, before the native asks it for an array of two items.
TEST_F(ObjectNativesTest, AValueOfTheWrongTypeStopsTheFilling) {
  const u32 items = image_.Words({0x1000, 0x2000});
  g_resource = image_.Words({0, 0, 0, 0, 1, image_.Words({0x0E3, 2, items})});
  g_fake_elements = image_.Reserve(16);
  // A pattern rather than zeros, so that a written zero would show as well.
  tol::memory::Fill(g_fake_elements, 0xAB, 16);
  g_fake_array = image_.Words({2, 2, g_fake_elements, 0});
  g_broken_table = image_.Reserve(ScriptTypeSlot::Create + 16);
  // Kept so that the descriptor can be restored after the run.
  const u32 table = Load<u32>(ScriptArray::Descriptor());
  // The breaking native's nil is popped, which leaves just the resource and the identifier as the
  // look-up's two arguments.
  const ScriptValue v = Run(
      "    native 0, 0x0203\n    pop\n    native 0, 0x0201\n    push.uint 0x0E3\n    native 2, 0x0103\n    return\n");
  // Restored before the expectations, so the type is whole again whatever they report.
  Store<u32>(ScriptArray::Descriptor(), table);
  EXPECT_EQ(v.type, ScriptType::Int) << "the value obtained is answered";
  EXPECT_EQ(v.payload, g_fake_array);
  // The 16 bytes are the two elements of 8 bytes that the fake array claims to hold.
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(Load<u8>(g_fake_elements + i), 0xABu) << "nothing written through it, byte " << i;
  }
}

TEST_F(ObjectNativesTest, TheShaderNativesRunInTheirOrder) {
  // The loader takes the script's set name; the set-up goes back to the
  // default set. Each switch remakes the fixed pixel shader and hands the
  // old set to the running workers.
  ShaderWorker::ResumeAll();
  // Starts after the workers are resumed, so the log holds only what the scripts cause.
  ScopedCallLog log;
  Run("    push.text \"startup\"\n    native 1, 0x0104\n    return\n");
  EXPECT_EQ(std::string(Translate<const char>(ShaderSetNameAddress())), "startup");
  // The empty native runs right after the set-up and must leave the default set's name in place.
  Run("    native 0, 0x0105\n    native 0, 0x0106\n    return\n");
  EXPECT_EQ(std::string(Translate<const char>(ShaderSetNameAddress())), kDefaultShaderSetName);
  // One creation for the load and one for the reset; the empty native adds none.
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"GpuCreatePixelShader", "GpuCreatePixelShader"}));
}

// The track animator's type queries: the track animator's and another.
u32 TrackTypeQuery(u32 /*component*/) { return 0x8E729927; }
// Answers a type other than the track animator's, so the same object stops counting as one.
u32 OtherTypeQuery(u32 /*component*/) { return 0x12345678; }

class TrackValueNativeTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

// Calls the native directly with a call record built by hand, first with matching types, then with
// a wrong argument type, then with a wrong animator type.
TEST_F(TrackValueNativeTest, TheTrackNativeSetsEveryTrackOfAModelsTrackAnimatorOnly) {
  auto& descriptor = *Translate<ScriptTypeDescriptor>(NamedScriptType::kModel);
  // The model type is given code 9 by hand, and the type bytes below have to agree with it.
  descriptor.code = 9;
  descriptor.registered = 1;
  // A track animator with three entries, linked at +60 from its +28.
  u32 entries[3];
  for (u32 i = 0; i < 3; ++i) entries[i] = image_.Reserve(80, 4);
  // Stops one short: entry 0 links to 1 and 1 to 2, while the last entry gets no link.
  for (u32 i = 0; i + 1 < 3; ++i) Store<u32>(entries[i] + 60, entries[i + 1]);
  const u32 animator = image_.Reserve(56, 4);
  // The type query is the dispatch table's second slot; the first is left 0.
  Store<u32>(animator,
             image_.DispatchTable({0, orv::testing::ImageBuilder::Bind(::GuestEntry<&TrackTypeQuery>, "TrackType")}));
  Store<u32>(animator + 28, entries[0]);
  const u32 model = image_.Reserve(sizeof(ModelObject));
  ModelObject::Construct(model, 0);
  // The animator is attached after construction, through the field in which the model keeps its
  // component.
  ModelObject::At(model).component = animator;
  // One byte per argument: 9 matches the model's code, and the second byte belongs to the float.
  const u32 types = image_.Bytes("\x09\x01", 2);
  // Payloads are raw words, so the float goes in by its bits.
  const u32 payloads = image_.Words({model, std::bit_cast<u32>(0.25f)});
  // The third and fourth words are at +8 and +12, where the native looks for types and payloads.
  const u32 call = image_.Words({0, 0, types, payloads});
  NativeSetTrackValue(0, call);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(Load<f32>(entries[i]), 0.25f) << "track " << i;
  Store<u8>(types, 8);
  // A new value makes a wrongly accepted call visible: the track would change from 0.25 to 0.5.
  Store<f32>(payloads + 4, 0.5f);
  NativeSetTrackValue(0, call);
  EXPECT_EQ(Load<f32>(entries[0]), 0.25f) << "another argument type";
  // The argument type is right again, so only the animator's type can now stop the value.
  Store<u8>(types, 9);
  Store<u32>(animator,
             image_.DispatchTable({0, orv::testing::ImageBuilder::Bind(::GuestEntry<&OtherTypeQuery>, "Other")}));
  NativeSetTrackValue(0, call);
  EXPECT_EQ(Load<f32>(entries[0]), 0.25f) << "another animator type";
}

}  // namespace
