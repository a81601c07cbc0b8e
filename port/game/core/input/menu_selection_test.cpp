/*
 * Checks the selection list against hand-made guest objects instead of a running input system. The
 * fixture links system services, manager and controller by address, and Press writes the button
 * flags that Step reads through that chain. The tests then compare the answer and the selected
 * index, or break one link of the chain at a time.
 */
#include "port/game/core/input/menu_selection.h"

#include <gtest/gtest.h>

#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class MenuSelectionTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    system_ = image_.Reserve(sizeof(SystemServicesBase));
    manager_ = image_.Reserve(sizeof(InputManager));
    controller_ = image_.Reserve(sizeof(InputController));
    Translate<SystemServicesBase>(system_)->inputManager = manager_;
    InputManager& m = *Translate<InputManager>(manager_);
    // Slot 2 rather than 0 shows that Step follows primaryController and does not just take the
    // first slot.
    m.controllers[2] = controller_;
    m.hasPrimary = 1;
    m.primaryController = 2;
    SystemServicesInstance() = system_;
    GetMenuSelection().count = 3;
  }
  void Press(std::initializer_list<u32> channels) {
    auto& c = *Translate<InputController>(controller_);
    // Every row is wiped first, so nothing pressed in an earlier case carries over to the next.
    for (auto& row : c.buttonFlags) {
      for (auto& b : row) b = 0;
    }
    for (u32 ch : channels) c.buttonFlags[0][ch] = button_flag::kActivated;
  }
  orv::testing::ImageBuilder image_;
  u32 system_ = 0, manager_ = 0, controller_ = 0;
};

TEST_F(MenuSelectionTest, UpAndDownMoveWithinTheListAndAcceptAnswersOne) {
  struct Row {
    const char* what;
    u32 start;
    std::initializer_list<u32> pressed;
    u32 answer;
    u32 index;
  };
  // The list has 3 items, so index 2 is the last; each row sets its own start.
  const Row rows[] = {
      {"down", 0, {kMenuDownChannel}, 0, 1},
      {"down stops at the last item", 2, {kMenuDownChannel}, 0, 2},
      {"up", 2, {kMenuUpChannel}, 0, 1},
      {"up at the first item stays", 0, {kMenuUpChannel}, 0, 0},
      {"accept and up: accept wins, no move", 1, {kMenuAcceptChannel, kMenuUpChannel}, 1, 1},
      {"up wins over down", 1, {kMenuUpChannel, kMenuDownChannel}, 0, 0},
      {"nothing pressed", 1, {}, 0, 1},
  };
  for (const Row& r : rows) {
    GetMenuSelection().selected = r.start;
    Press(r.pressed);
    EXPECT_EQ(MenuSelection::Step(), r.answer) << r.what;
    EXPECT_EQ(GetMenuSelection().selected, r.index) << r.what;
  }
  Press({});
  // Down is held but not activated, and a step that tested for any set bit would move to 1 here.
  Translate<InputController>(controller_)->buttonFlags[0][kMenuDownChannel] = button_flag::kHeld;
  GetMenuSelection().selected = 0;
  MenuSelection::Step();
  EXPECT_EQ(GetMenuSelection().selected, 0u) << "only the activation bit moves the selection";
}

TEST_F(MenuSelectionTest, WithoutAnActiveControllerNothingMoves) {
  Press({kMenuAcceptChannel, kMenuDownChannel});
  GetMenuSelection().selected = 0;
  Translate<InputManager>(manager_)->hasPrimary = 0;
  EXPECT_EQ(MenuSelection::Step(), 0u);
  // The flag is restored so that the empty slot alone accounts for the next 0.
  Translate<InputManager>(manager_)->hasPrimary = 1;
  Translate<InputManager>(manager_)->controllers[2] = 0u;
  EXPECT_EQ(MenuSelection::Step(), 0u);
  SystemServicesInstance() = 0;
  EXPECT_EQ(MenuSelection::Step(), 0u);
  EXPECT_EQ(GetMenuSelection().selected, 0u);
}

TEST_F(MenuSelectionTest, ClearModeAnswersTheModeWord) {
  GetMenuSelection().mode = 0x1234;
  const u32 word = MenuSelection::ClearMode();
  EXPECT_EQ(GetMenuSelection().mode, 0u);
  // Comparing translated pointers shows that the returned guest address names the mode word
  // itself, not a copy.
  EXPECT_EQ(Translate<be<u32>>(word), &GetMenuSelection().mode);
  MenuSelection::ReportMode();  // no visible effect
}

}  // namespace
