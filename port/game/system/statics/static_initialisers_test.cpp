/*
 * Tests start-up and exit as a whole: which codes the named script types get, that a second run
 * changes nothing, that initialisers can be called singly by guest address, and that exit routines
 * run backwards. Ten type codes are taken before any initialiser runs, so the expected numbers
 * count up from 10. Class tables are overwritten with a made-up value where a test has to see the
 * exit put the base table back.
 */
#include "port/game/core/statics/static_initialisers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/render/instance/camera.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_type_statics.h"
#include "port/game/script/vm/script_vm.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

using StaticInitialisationTest = orv::testing::GuestTest;

// Copies the guest text up to its terminating zero.
std::string TextAt(u32 text) { return std::string(Translate<const char>(text)); }

TEST_F(StaticInitialisationTest, TheSevenNamedTypesTakeCodes10To16) {
  EXPECT_EQ(ScriptTypeRegistry::Count(), 10);
  RunStaticInitialisers();
  EXPECT_EQ(ScriptTypeRegistry::Count(), 17);
  s32 code = 10;
  // kAll has to list the descriptors in the order their initialisers run, since the expected code
  // goes up by one per step: model 10, list 14, handle g 16.
  for (u32 descriptor : NamedScriptType::kAll) {
    const ScriptTypeDescriptor& d = *Translate<ScriptTypeDescriptor>(descriptor);
    EXPECT_EQ(NamedScriptTypeCode(descriptor), code);
    EXPECT_EQ(ScriptTypeRegistry::Find(code), descriptor);
    EXPECT_EQ(d.registered, 1);
    EXPECT_EQ(d.classTable, ScriptTypeDescriptor::BaseClassTable());
    ++code;
  }
  EXPECT_EQ(TextAt(Translate<ScriptTypeDescriptor>(NamedScriptType::kModel)->name), "model");
  EXPECT_EQ(TextAt(Translate<ScriptTypeDescriptor>(NamedScriptType::kList)->name), "list");
  // Once per address space.
  RunStaticInitialisers();
  // The done flag ends the second call before any type registers, so the count stays at 10 + 7.
  EXPECT_EQ(ScriptTypeRegistry::Count(), 17);
  // The two descriptors of fixed codes are the game's own.
  EXPECT_EQ(ScriptTypeRegistry::Find(ScriptType::Array), 0x8315D880u);
  EXPECT_EQ(ScriptTypeRegistry::Find(ScriptType::Table), 0x8315D89Cu);
  EXPECT_EQ(ScriptArray::Descriptor(), 0x8315D880u);
  EXPECT_EQ(ScriptTable::Descriptor(), 0x8315D89Cu);
  EXPECT_EQ(Translate<ScriptTypeDescriptor>(0x8315D880u)->code, ScriptType::Array);
  EXPECT_EQ(Translate<ScriptTypeDescriptor>(0x8315D89Cu)->code, ScriptType::Table);
}

TEST_F(StaticInitialisationTest, TheInstanceHandleTypeTakesTheCodeAfterTheNamedTypesWhenItsInitialiserRuns) {
  const ScriptTypeDescriptor& d = *Translate<ScriptTypeDescriptor>(InstanceHandleTypeDescriptor());
  RunStaticInitialisers();
  // A descriptor that has not been registered yet holds code -1.
  EXPECT_EQ(d.code, -1) << "not one of the image's initialisers";
  EXPECT_EQ(ScriptTypeRegistry::Count(), 17);
  // Taken after start-up, because the initialisers have already filled part of the exit list.
  const u32 exits = ExitRoutineCount();
  InitInstanceHandleType();
  // The named types took 10 to 16, so 17 is the next free code.
  EXPECT_EQ(d.code, 17);
  EXPECT_EQ(ScriptTypeRegistry::Count(), 18);
  EXPECT_EQ(ScriptTypeRegistry::Find(17), InstanceHandleTypeDescriptor());
  EXPECT_EQ(d.registered, 1);
  EXPECT_EQ(d.classTable, ScriptTypeDescriptor::BaseClassTable());
  EXPECT_EQ(TextAt(d.name), "instance handle");
  ASSERT_EQ(ExitRoutineCount(), exits + 1);
  EXPECT_EQ(ExitRoutines().back(), orv::addr::kDestroyInstanceHandleType);
  Translate<ScriptTypeDescriptor>(InstanceHandleTypeDescriptor())->classTable = 0x12345678;
  // The handle type's routine was registered last, so it runs first; the call then works through
  // the rest of the list as well.
  RunExitRoutines();
  EXPECT_EQ(d.classTable, ScriptTypeDescriptor::BaseClassTable()) << "the exit puts the base table back";
  EXPECT_EQ(ScriptTypeRegistry::Find(17), InstanceHandleTypeDescriptor()) << "and the code stays";
}

TEST_F(StaticInitialisationTest, TheCodesFollowTheOrderTheTableRunsTheTypesInAndASecondRegistrationAsserts) {
  // The image's table in another order: the last named type first.
  const u32 initialisers[] = {0x824DFE60, 0x824DEFB8, 0x824DF168, 0x824DF018};
  // Paired by index with the initialisers above: handle g gets 10, model 11, list 12 and model
  // handle 13.
  const u32 descriptors[] = {NamedScriptType::kHandleG, NamedScriptType::kModel, NamedScriptType::kList,
                             NamedScriptType::kModelHandle};
  for (u32 initialiser : initialisers) {
    // Calling by address goes past the sort in RunStaticInitialisers, so the order of the array
    // decides.
    GuestCall(initialiser);
  }
  for (s32 i = 0; i < 4; ++i) {
    EXPECT_EQ(NamedScriptTypeCode(descriptors[i]), 10 + i) << std::hex << descriptors[i];
  }
  orv::testing::ScopedLogCapture log;
  // Model has a code already; registering it again fails a check and uses up no new code, which
  // leaves 10 + 4.
  GuestCall(0x824DEFB8u);
  EXPECT_TRUE(log.Contains("(type 22)")) << "the model type is registered already";
  EXPECT_EQ(ScriptTypeRegistry::Count(), 14);
}

TEST_F(StaticInitialisationTest, EachNamedTypeKeepsItsConstantRecordFromTheImage) {
  RunStaticInitialisers();
  struct Case {
    u32 descriptor;
    u32 record;
    const char* name;
  };
  const Case cases[] = {
      {NamedScriptType::kModel, 0x820E7B3C, "model"},
      {NamedScriptType::kModelHandle, 0x820E7B54, "model handle"},
      {NamedScriptType::kSceneResource, 0x820E7B78, "scene resource"},
      {NamedScriptType::kSceneNode, 0x820E7B90, "scene node"},
      {NamedScriptType::kList, 0x820E7C0C, "list"},
      {NamedScriptType::kHandleF, 0x820E8750, "handle f"},
      {NamedScriptType::kHandleG, 0x820E8760, "handle g"},
  };
  for (const Case& c : cases) {
    ScriptTypeDescriptor& d = *Translate<ScriptTypeDescriptor>(c.descriptor);
    // The name is compared as an address first: the descriptor must point at the image's own
    // constant, not at an equal text elsewhere. The text behind it is checked next.
    EXPECT_EQ(d.name.value(), c.record) << c.name;
    EXPECT_STREQ(Translate<const char>(d.GetName()), c.name);
    EXPECT_EQ(d.registered, 1u) << c.name;
  }
}

TEST_F(StaticInitialisationTest, TheInitialisersAreReachableUnderTheirGuestAddresses) {
  GuestCall(0x824DEFB8u);
  // One initialiser on its own: the ten codes taken before, plus model.
  EXPECT_EQ(ScriptTypeRegistry::Count(), 11);
  EXPECT_EQ(NamedScriptTypeCode(NamedScriptType::kModel), 10);
}

// Exit routines take no arguments, so the two below report through this list. It is host memory
// that outlives a single test, so it has to be cleared before use.
std::vector<int> g_exit_order;
void FirstRoutine() { g_exit_order.push_back(1); }
void SecondRoutine() { g_exit_order.push_back(2); }

TEST_F(StaticInitialisationTest, ExitRoutinesRunLastRegisteredFirstAndOnlyRestoreTheBaseTables) {
  RunStaticInitialisers();
  for (u32 descriptor : NamedScriptType::kAll) {
    Translate<ScriptTypeDescriptor>(descriptor)->classTable = 0x12345678;
  }
  g_exit_order.clear();
  // Bind gives a host function a guest address, the only form the exit list takes.
  RegisterExitRoutine(ImageBuilder::Bind(GuestEntry<&FirstRoutine>, "FirstRoutine"));
  RegisterExitRoutine(ImageBuilder::Bind(GuestEntry<&SecondRoutine>, "SecondRoutine"));
  RunExitRoutines();
  // These two were registered after start-up, so they run before the type destructors, the second
  // one first.
  EXPECT_EQ(g_exit_order, (std::vector<int>{2, 1}));
  EXPECT_EQ(ExitRoutineCount(), 0u);
  for (u32 descriptor : NamedScriptType::kAll) {
    EXPECT_EQ(Translate<ScriptTypeDescriptor>(descriptor)->classTable, ScriptTypeDescriptor::BaseClassTable());
  }
  EXPECT_EQ(ScriptTypeRegistry::Count(), 17);  // never unregistered
}

TEST_F(StaticInitialisationTest, ValuesOfANamedTypeUseTheBaseOperations) {
  RunStaticInitialisers();
  ImageBuilder image;
  ScriptVm* vm = Translate<ScriptVm>(image.Reserve(sizeof(ScriptVm), 16));
  vm->Construct();
  // Start-up ran in full and in address order, so list has code 14 here.
  u8 code = static_cast<u8>(NamedScriptTypeCode(NamedScriptType::kList));
  ScriptValue v{0x40001000, code};
  ScriptStack::PushValue(vm, &v);
  EXPECT_EQ(ScriptStack::PopBool(vm), 1u);  // an object is true
  // The pop above took the value off the stack, so it is pushed again for the next conversion.
  ScriptStack::PushValue(vm, &v);
  EXPECT_EQ(ScriptStack::PopInt(vm), 0);  // the base class converts nothing
  EXPECT_EQ(std::string(Translate<const char>(v.GetTypeName())), "list");
  // The machine was set up by hand with Construct and no destructor runs for it, so its stack is
  // freed explicitly.
  ScriptStack::FreeStorage(vm);
}

}  // namespace

namespace {

TEST_F(StaticInitialisationTest, TheSquareRenderCameraIsBuiltBeforeMain) {
  // The camera's first word is its class table, which stays 0 until the initialiser has run.
  EXPECT_EQ(Load<u32>(GlobalSquareRenderCamera()), 0u);
  RunStaticInitialisers();
  const CameraBase& c = *Translate<CameraBase>(GlobalSquareRenderCamera());
  EXPECT_EQ(c.classTable, SquareRenderCamera::ClassTable());
  EXPECT_EQ(f32{c.aspectRatio}, 1.0f);
  EXPECT_EQ(c.viewDirty + c.projectionDirty, 2);
}

}  // namespace
