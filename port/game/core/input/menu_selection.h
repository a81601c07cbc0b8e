#pragma once

// The cursor of a simple selection list that the controller moves, and the
// selection mode that the natives owning the list set.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct MenuSelectionState {
  be<u32> count;     // +0: items in the list
  be<u32> selected;  // +4: index of the selected item
  be<u32> mode;      // +8: name identifier of the current selection mode
};
static_assert(sizeof(MenuSelectionState) == 12);
static_assert(std::is_trivially_copyable_v<MenuSelectionState>);

MenuSelectionState& GetMenuSelection();

// The controller channels the selection reads in the layer-0 row of the
// active controller's button flags: the A button and the d-pad.
inline constexpr u32 kMenuAcceptChannel = 35;
inline constexpr u32 kMenuUpChannel = 23;
inline constexpr u32 kMenuDownChannel = 24;

struct MenuSelection {
  // 1 when the accept button was activated this frame; otherwise moves the
  // selection one up or down within the list and answers 0.
  static u32 Step();
  // Compares the mode with two fixed names and reports the match through
  // the game's debug output, which prints nothing.
  static void ReportMode();
  // Start-up: clears the mode; answers the mode word's address.
  static u32 ClearMode();
};
