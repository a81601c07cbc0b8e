/*
 * Drives the prompt's static words through a whole cycle in guest memory: begin, move, confirm,
 * replace and end. The fixture builds source records and a fake pad; the prompt tests then call
 * ChoicePrompt and read the results back through its accessors and fixed addresses. The sign-in
 * test needs neither and only inspects the logged platform calls.
 */
#include "port/game/core/prompt/choice_prompt.h"

#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class ChoicePromptTest : public orv::testing::GuestTest {
 protected:
  // Reads words[0] to words[4], so the caller must pass five words, with 0 for an absent option.
  u32 Source(std::vector<u32> words) { return image_.Words({words[0], words[1], words[2], words[3], words[4]}); }
  std::vector<u32> BlockWords(u32 n) {
    std::vector<u32> out;
    for (u32 i = 0; i < n; ++i) out.push_back(Load<u32>(ChoicePrompt::Block() + 4 * i));
    return out;
  }
  u32 UsedBlocks() {
    HeapStatistics statistics{};
    AllocatorA().GetStatistics(&statistics);
    return statistics.usedBlocks;
  }
  // A system object whose input manager has a pad in slot 0; answers the pad.
  u32 InstallPad() {
    // 256 bytes reach past byte 243, the highest state byte the selection reads.
    const u32 pad = image_.Reserve(256, 16);
    const u32 manager = image_.Reserve(sizeof(InputManager), 16);
    Store<u32>(manager + offsetof(InputManager, controllers), pad);
    const u32 system = image_.Reserve(64, 16);
    Store<u32>(system + 0x14, manager);
    // Poll reaches the pad from this fixed word: the system object, the manager at +0x14, then the
    // manager's first controller.
    Store<u32>(0x8267CD38, system);
    return pad;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(ChoicePromptTest, BeginCopiesTheTitleTextAndThePackedOptions) {
  struct Case {
    const char* name;
    std::vector<u32> source;
    u32 count;
    std::vector<u32> block;
  };
  const Case cases[] = {
      {"no options", {1, 2, 0, 0, 0}, 0, {1, 2}},
      {"three options", {1, 2, 3, 4, 5}, 3, {1, 2, 3, 4, 5}},
      {"a gap before the option", {1, 2, 0, 7, 0}, 1, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    // A stale selection of 9 shows that Begin resets it to 0.
    Store<u32>(ChoicePrompt::kSelectionAddress, 9);
    ChoicePrompt::Begin(Source(c.source));
    EXPECT_EQ(ChoicePrompt::Count(), c.count) << c.name;
    ASSERT_NE(ChoicePrompt::Block(), 0u) << c.name;
    EXPECT_EQ(BlockWords(c.count + 2), c.block) << c.name;
    EXPECT_EQ(ChoicePrompt::GetSelection(), 0u) << c.name;
    EXPECT_EQ(Load<u32>(ChoicePrompt::kCounterAddress), 120u) << c.name;
  }
}

TEST_F(ChoicePromptTest, ANewPromptFreesThePreviousBlockAndEndFreesTheLast) {
  ChoicePrompt::Begin(Source({1, 2, 3, 0, 0}));
  // Already counts the first prompt's block, so a replacement keeps the number and End lowers it
  // by one.
  const u32 used = UsedBlocks();
  ChoicePrompt::Begin(Source({1, 2, 3, 4, 0}));
  EXPECT_EQ(UsedBlocks(), used) << "the shown prompt's block goes back";
  ChoicePrompt::End();
  EXPECT_EQ(UsedBlocks(), used - 1);
  EXPECT_EQ(ChoicePrompt::Block(), 0u);
  EXPECT_EQ(ChoicePrompt::Count(), 0u);
  ChoicePrompt::End();  // nothing shown: frees 0
  EXPECT_EQ(UsedBlocks(), used - 1);
}

TEST_F(ChoicePromptTest, SetModeAnswersItsArgument) {
  EXPECT_EQ(ChoicePrompt::SetMode(0xCAFE), 0xCAFEu);
  EXPECT_EQ(Load<u32>(ChoicePrompt::kModeAddress), 0xCAFEu);
  // Both run with a non-zero mode word, and neither may change it.
  ChoicePrompt::Start();
  ChoicePrompt::Dump();
  EXPECT_EQ(Load<u32>(ChoicePrompt::kModeAddress), 0xCAFEu);
}

TEST_F(ChoicePromptTest, PollMovesWithinTheOptionsAndConfirmsFirst) {
  const u32 pad = InstallPad();
  ChoicePrompt::Begin(Source({1, 2, 3, 4, 5}));
  auto press = [&](u32 byte) {
    // Clears the three bytes first so that one button is down per step; byte 0 leaves none
    // pressed.
    for (u32 b : {235u, 236u, 243u}) Store<u8>(pad + b, 0);
    if (byte != 0) Store<u8>(pad + byte, 0x10);
    return ChoicePrompt::Poll();
  };
  EXPECT_EQ(press(235), 0u);
  EXPECT_EQ(ChoicePrompt::GetSelection(), 0u) << "back at the first option stays";
  press(236);
  press(236);
  press(236);
  EXPECT_EQ(ChoicePrompt::GetSelection(), 2u) << "on at the last option stays";
  press(235);
  EXPECT_EQ(ChoicePrompt::GetSelection(), 1u);
  // Byte 235 is still set from the last press, so back, on and confirm are all down here, and
  // confirm must win.
  Store<u8>(pad + 236, 0x10);
  Store<u8>(pad + 243, 0x10);
  EXPECT_EQ(ChoicePrompt::Poll(), 1u);
  EXPECT_EQ(ChoicePrompt::GetSelection(), 1u) << "a confirmed choice does not move";
  Store<u32>(0x8267CD38, 0);
  EXPECT_EQ(ChoicePrompt::Poll(), 0u) << "no pad, no choice";
}

TEST_F(ChoicePromptTest, TheSigninOverlayIsAskedFor) {
  // Has to exist before the call it is to record.
  tol::system::ScopedCallLog calls;
  ShowSigninUi();
  EXPECT_EQ(calls.Only({"XamShowSigninUI"}), (std::vector<std::string>{"XamShowSigninUI"}));
}

}  // namespace
