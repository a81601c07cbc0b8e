#pragma once

// The one choice prompt scripts can put up: a title, a text and up to three
// options, all name identifiers, kept in a few static words with the
// selected option, a counter and a mode word. Script natives move the
// selection with the first pad and read it; the drawing is not here.

#include "port/generated/default/orvendrake_pch.h"

struct ChoicePromptSource {
  be<u32> title;
  be<u32> text;
  be<u32> options[3];  // 0 when absent
};
static_assert(sizeof(ChoicePromptSource) == 20);

struct ChoicePrompt {
  static constexpr u32 kCountAddress = 0x8267CFE4;      // options: 0 to 3
  static constexpr u32 kBlockAddress = 0x8267CFE8;      // {title, text, options...}, 0 when none
  static constexpr u32 kSelectionAddress = 0x8267CFEC;  // the selected option
  static constexpr u32 kCounterAddress = 0x8267CFF0;
  static constexpr u32 kModeAddress = 0x8267CFF4;
  static constexpr u32 kCounterStart = 120;

  // Pad slot 0's state bytes the selection reads, each tested for bit 0x10.
  static constexpr u32 kBackByte = 235;
  static constexpr u32 kOnByte = 236;
  static constexpr u32 kConfirmByte = 243;
  static constexpr u8 kPressedBit = 0x10;

  static u32 Count() { return Load<u32>(kCountAddress); }
  static u32 Block() { return Load<u32>(kBlockAddress); }

  // Copies the title, the text and the options (as many as are non-zero,
  // taken from the front) into a new block.
  static void Begin(u32 source);
  static void End();
  static void Start();
  static u32 GetSelection();
  static u32 SetMode(u32 value);
  // One step of the first pad: 1 when the choice is confirmed; otherwise a
  // back or an on press moves the selection one option, within the options.
  static u32 Poll();
  // The debug listing; the game's debug print shows nothing.
  static void Dump();
  // What the start does with the mode word: when set, the identifiers of
  // two fixed names are handed on.
  static void Announce();
};

// Opens the platform's sign-in overlay with one pane.
void ShowSigninUi();
