#include "tools/title/title_folder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string_view>

#include "kit/core/big_endian_bytes.h"
#include "port/game/core/containers/avl_tree.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/core/util/script_package.h"
#include "port/game/script/state/script_instance_pool.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/system/statics/static_initialisers.h"
#include "port/game/world/frame/frame_globals.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"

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
  RegisterPackage(orv::tools::ScriptPackageFile({{NameId(orv::title::kQuitScript), orv::title::kQuitScript,
                                                  quitter.module.bytes}}));
  // The front end only waits here: without a file layer its bundle never
  // loads.
  auto front_end = orv::script_asm::Assemble(orv::title::FrontEndScriptSource());
  ASSERT_TRUE(front_end.ok) << front_end.error;
  RegisterPackage(orv::tools::ScriptPackageFile({{NameId(orv::title::kFrontEndScript), orv::title::kFrontEndScript,
                                                  front_end.module.bytes}}));

  // The title's native table and the arrays of its groups, as the loaded
  // image holds them.
  const std::vector<u8> title = synthetic_title::BuildImage();
  auto load = [&](u32 at, u32 size) { tol::memory::Write(at, &title[at - synthetic_title::kImageBase], size); };
  load(NativeGroupTable::kAddress, 256 * NativeGroupTable::kEntrySize);
  load(synthetic_title::kNativeArrays, synthetic_title::kNativeGroupCount * 256 * 4);

  // The script types the event queue builds its arrays of.
  RunStaticInitialisers();
  orv::testing::ImageBuilder image;
  u32 system = image.Reserve(kSystemServicesBaseSize, 16);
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

}  // namespace
