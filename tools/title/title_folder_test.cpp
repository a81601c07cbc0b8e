#include "tools/title/title_folder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kit/core/big_endian_bytes.h"
#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/system/startup/synthetic_title.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"
#include "tools/title/front_end.h"
#include "tools/title/title_test_support.h"

namespace {

using TitleFolderTest = orv::testing::GuestTest;

// Copies a package file into a block of allocator A and registers it.
void RegisterPackage(const std::vector<u8>& package) {
  u32 block = AllocatorA().Allocate(static_cast<u32>(package.size()), 0);
  ASSERT_NE(block, 0u);
  tol::memory::Write(block, package.data(), static_cast<u32>(package.size()));
  ASSERT_EQ(ScriptPackage::Register(block), 1u);
}

TEST_F(TitleFolderTest, TheStartUpScriptStartsTheFrontEndAndTheScriptThatAsksTheGameToEndAfterItsFrames) {
  constexpr u32 kFrames = 3;
  auto startup = orv::script_asm::Assemble(orv::title::StartupScriptSource());
  ASSERT_TRUE(startup.ok) << startup.error;
  auto quitter = orv::script_asm::Assemble(orv::title::QuitScriptSource(kFrames));
  ASSERT_TRUE(quitter.ok) << quitter.error;
  RegisterPackage(orv::tools::ScriptPackageFile({{NameId(kStartupScript), kStartupScript, startup.module.bytes}}));
  RegisterPackage(orv::tools::ScriptPackageFile(
      {{NameId(orv::title::kQuitScript), orv::title::kQuitScript, quitter.module.bytes}}));
  // The front end only waits here: without a file layer its bundle never
  // loads.
  auto front_end = orv::script_asm::Assemble(orv::title::FrontEndScriptSource());
  ASSERT_TRUE(front_end.ok) << front_end.error;
  RegisterPackage(orv::tools::ScriptPackageFile(
      {{NameId(orv::title::kFrontEndScript), orv::title::kFrontEndScript, front_end.module.bytes}}));

  // The title's native table and the arrays of its groups, as the loaded
  // image holds them.
  const std::vector<u8> title = synthetic_title::BuildImage();
  auto load = [&](u32 at, u32 size) { tol::memory::Write(at, &title[at - synthetic_title::kImageBase], size); };
  load(NativeGroupTable::kAddress, 256 * NativeGroupTable::kEntrySize);
  load(synthetic_title::kNativeArrays, synthetic_title::kNativeGroupCount * 256 * 4);

  // The script types the event queue builds its arrays of.
  RunStaticInitialisers();
  orv::testing::ImageBuilder image;
  // A system object with its operations: the options the start-up script
  // loads are applied through it.
  u32 system = orv::title::testing::MakeSystemObject(image);
  SystemServicesInstance() = system;
  ScriptInstancePool::Init();
  ASSERT_NE(ScriptInstancePool::Spawn(NameId(kStartupScript), 20, 1), 0u);
  ASSERT_EQ(ScriptInstancePool::Count(), orv::title::kLiveInstances)
      << "the start-up script spawned the quitting one and the front end";
  EXPECT_EQ(ScriptInstancePool::Slot(1)->key, NameId(orv::title::kQuitScript));
  EXPECT_EQ(ScriptInstancePool::Slot(2)->key, NameId(orv::title::kFrontEndScript));
  for (u32 frame = 1; frame <= kFrames; ++frame) {
    EXPECT_EQ(Translate<SystemServicesBase>(system)->statusByte, 0) << "before frame " << frame;
    ScriptInstancePool::Update();
    ScriptInstancePool::RunFrameStartHook();
  }
  EXPECT_EQ(Translate<SystemServicesBase>(system)->statusByte, 1);
  EXPECT_EQ(ScriptInstancePool::Count(), orv::title::kLiveInstances) << "the scripts keep waiting";
  SystemServicesInstance() = 0;
}

// The start-up script's side of the front end's question: it walks the
// events it reads past any other one and answers the asker with the widget
// that crosses the screen. Here the instances it starts are stand-ins: the
// first posts another event to it before the second asks.
TEST_F(TitleFolderTest, TheStartUpScriptAnswersTheFrontEndsQuestionPastOtherEvents) {
  RunStaticInitialisers();
  const std::string chatter = fmt::format(R"(
.variables 0
    push.uint {:#x}
    push.uint 0x0BAD
    push.int8 7
    native 3, {:#x}
    pop
idle:
    push.nil
    yield
    jump idle
)",
                                          NameId(kStartupScript), synthetic_title::kPostEventNative);
  const std::string asker =
      fmt::format(R"(
.variables 0
    push.uint {:#x}
    push.uint {:#x}
    push.nil
    native 3, {:#x}
    global.store #answer
idle:
    push.nil
    yield
    jump idle
)",
                  NameId(kStartupScript), orv::title::kWhichWidgetEvent, synthetic_title::kRequestAndWaitNative);
  const struct {
    const char* name;
    std::string source;
  } kModules[] = {{kStartupScript, orv::title::StartupScriptSource()},
                  {orv::title::kQuitScript, chatter},
                  {orv::title::kFrontEndScript, asker}};
  for (const auto& m : kModules) {
    auto assembled = orv::script_asm::Assemble(m.source);
    ASSERT_TRUE(assembled.ok) << m.name << ": " << assembled.error;
    RegisterPackage(orv::tools::ScriptPackageFile({{NameId(m.name), m.name, assembled.module.bytes}}));
  }
  const std::vector<u8> title = synthetic_title::BuildImage();
  auto load = [&](u32 at, u32 size) { tol::memory::Write(at, &title[at - synthetic_title::kImageBase], size); };
  load(NativeGroupTable::kAddress, 256 * NativeGroupTable::kEntrySize);
  load(synthetic_title::kNativeArrays, synthetic_title::kNativeGroupCount * 256 * 4);
  ScriptInstancePool::Init();
  ASSERT_NE(ScriptInstancePool::Spawn(NameId(kStartupScript), 20, 1), 0u);
  const auto answer = [] {
    GuestStackFrame frame(sizeof(ScriptValue));
    ScriptValue* v = frame.as<ScriptValue>();
    *v = ScriptValue{};
    GlobalValue::Get(v, NameId("answer"));
    const u32 payload = v->payload;
    v->Release();
    return payload;
  };
  EXPECT_EQ(answer(), 0u) << "events reach their readers with the next update";
  for (u32 update = 0; update < 3; ++update) ScriptInstancePool::Update();
  EXPECT_EQ(answer(), orv::title::front_end::kLogo) << "the asker was answered with the logo";
  EXPECT_EQ(ScriptInstancePool::Count(), orv::title::kLiveInstances);
}

TEST_F(TitleFolderTest, TheImageCarriesTheTextsTheGameReadsByAddress) {
  const std::vector<u8> title = synthetic_title::BuildImage();
  for (const synthetic_title::TitleText& text : synthetic_title::Texts()) {
    const char* placed = reinterpret_cast<const char*>(&title[text.address - synthetic_title::kImageBase]);
    EXPECT_EQ(std::string_view(placed), text.text) << fmt::format("{:08X}", text.address);
  }
  for (const synthetic_title::TitleWord& word : synthetic_title::Words()) {
    EXPECT_EQ(tol::LoadBigEndian32(&title[word.address - synthetic_title::kImageBase]), word.value)
        << fmt::format("{:08X}", word.address);
  }
}

// The match's drawing values the image carries: the appear curve meets the
// grown scale (one) without a jump and never shrinks a unit to nothing on
// the way; the unit tables name sprites of the sheet that no other emitter
// draws with; every colour the markers and cursors are given is opaque, and
// the play field is drawn unfaded.
TEST(TitleImageTest, TheMatchsDrawingValuesGiveEverySpriteASizeAndAColour) {
  const MatchDrawTuning k = synthetic_title::MatchDrawValues();
  auto appear = [&](f32 t) { return t * ((t * f32{k.appearA} - f32{k.appearB}) * t + f32{k.appearC}); };
  EXPECT_FLOAT_EQ(appear(1.0f), 1.0f) << "the curve ends where a grown unit's scale starts";
  for (f32 t = 0.05f; t < 1.0f; t += 0.05f) {
    EXPECT_GT(appear(t), 0.0f) << t;
    EXPECT_LE(appear(t), 1.0f) << t;
  }
  // Entries 0 to 13 and 26 to 36 are the other emitters', 255 none.
  for (u32 i = 0; i < 8; ++i) {
    for (u32 sprite : {u32{k.unitSpriteA[i]}, u32{k.unitSpriteB[i]}}) {
      EXPECT_GE(sprite, 14u) << "unit table entry " << i;
      EXPECT_LE(sprite, 25u) << "unit table entry " << i;
    }
  }
  for (u32 i = 0; i < 4; ++i) {
    for (u32 colour :
         {k.markerColoursInner[i].value(), k.markerColoursOuterA[i].value(), k.markerColoursOuterB[i].value()}) {
      EXPECT_EQ(colour >> 24, 0xFFu) << "marker colour of category " << i;
    }
  }
  EXPECT_EQ(k.aimColourFirst[3], 255);
  EXPECT_EQ(k.aimColourSecond[3], 255);
  EXPECT_EQ(f32{k.alphaScale}, 255.0f) << "a whole opacity is a whole alpha";
  EXPECT_GT(f32{k.hexTopHalfWidth}, 0.0f);
  EXPECT_GT(f32{k.hexMidHalfWidth}, f32{k.hexTopHalfWidth}) << "a hexagon is widest at its middle";
  EXPECT_EQ(f32{k.fadeA[0]}, 1.0f);
  EXPECT_EQ(f32{k.fadeA[1]}, 1.0f);
}

}  // namespace
