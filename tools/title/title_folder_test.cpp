#include "tools/title/title_folder.h"

#include <gtest/gtest.h>

#include "port/game/core/containers/avl_tree.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/util/script_package.h"
#include "port/game/script/state/script_instance_pool.h"
#include "port/game/system/startup/synthetic_title.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

using TitleFolderTest = orv::testing::GuestTest;

TEST_F(TitleFolderTest, TheStartUpScriptAsksTheGameToEndAfterItsFrames) {
  constexpr u32 kKey = 0x0B00713A;
  constexpr u32 kFrames = 3;
  auto script = orv::script_asm::Assemble(orv::title::StartupScriptSource(kFrames));
  ASSERT_TRUE(script.ok) << script.error;
  std::vector<u8> package = orv::title::ScriptPackage(kKey, script.module.bytes);
  u32 block = AllocatorA().Allocate(static_cast<u32>(package.size()), 0);
  ASSERT_NE(block, 0u);
  tol::memory::Write(block, package.data(), static_cast<u32>(package.size()));
  ASSERT_EQ(ScriptPackage::Register(block), 1u);
  ASSERT_NE(ScriptModuleTree::Find(kKey), 0u);

  // The title's native table and the arrays of its groups 0 and 1, as the
  // loaded image holds them.
  const std::vector<u8> title = synthetic_title::BuildImage();
  auto load = [&](u32 at, u32 size) { tol::memory::Write(at, &title[at - synthetic_title::kImageBase], size); };
  load(NativeGroupTable::kAddress, 256 * NativeGroupTable::kEntrySize);
  load(synthetic_title::kNativeArrays, 2 * 256 * 4);

  orv::testing::ImageBuilder image;
  u32 system = image.Reserve(kSystemServicesBaseSize, 16);
  SystemServicesInstance() = system;
  ScriptInstancePool::Init();
  ASSERT_NE(ScriptInstancePool::Spawn(kKey, 20, 1), 0u);
  for (u32 frame = 1; frame <= kFrames; ++frame) {
    EXPECT_EQ(Translate<SystemServicesBase>(system)->statusByte, 0) << "before frame " << frame;
    ScriptInstancePool::Update();
    ScriptInstancePool::RunFrameStartHook();
  }
  EXPECT_EQ(Translate<SystemServicesBase>(system)->statusByte, 1);
  EXPECT_EQ(ScriptInstancePool::Count(), 1u) << "the script keeps waiting";
  SystemServicesInstance() = 0;
}

}  // namespace
