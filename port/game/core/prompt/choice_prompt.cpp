/*
 * Keeps one on-screen choice at a time in fixed guest words: selection, counter, option count,
 * mode and the address of a copied block. Begin fills them from a source record, Poll moves the
 * selection from the first pad's buttons and reports a confirmation, and End frees the copy. The
 * caller reads the result with GetSelection, which End leaves in place.
 */
#include "port/game/core/prompt/choice_prompt.h"

#include "platform/online/platform_users.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"

namespace {

constexpr u32 kSystemServicesInstance = 0x8267CD38;
constexpr u32 kSystemInputManagerOffset = 0x14;
constexpr u32 kSigninPanes = 1;
constexpr u32 kSigninFlags = 0x01000000;
// The two names the announcement hashes (the game image's texts).
constexpr std::string_view kAnnouncedNames[2] = {"ChoicePromptTitle", "ChoicePromptText"};

// Pad slot 0's controller, 0 when there is none.
u32 FirstPad() {
  const u32 system = Load<u32>(kSystemServicesInstance);
  if (system == 0) {
    return 0;
  }
  // The manager is checked too, so either missing object reads as no pad.
  const u32 manager = Load<u32>(system + kSystemInputManagerOffset);
  return manager != 0 ? Load<u32>(manager + offsetof(InputManager, controllers)) : 0;
}

bool Pressed(u32 pad, u32 byte) { return (Load<u8>(pad + byte) & ChoicePrompt::kPressedBit) != 0; }

}  // namespace

// guest 0x82437318
void ChoicePrompt::Begin(u32 source) {
  const ChoicePromptSource& s = *Translate<ChoicePromptSource>(source);
  u32 n = 0;
  // Counts the non-zero options wherever they stand, without stopping at the first empty one.
  for (const auto& option : s.options) {
    n += option != 0u ? 1 : 0;
  }
  Store<u32>(kSelectionAddress, 0);
  Store<u32>(kCounterAddress, kCounterStart);
  Store<u32>(kCountAddress, n);
  // The game overwrote a shown prompt's block without freeing it.
  if (const u32 previous = Block(); previous != 0) {
    AllocatorA().Free(previous);
  }
  // Two leading words plus one per option: three options give 5 words, or 20 bytes. Dump walks the
  // same Count() + 2 words.
  const u32 words = n + 2;
  const u32 block = AllocatorA().Allocate(words * 4, 0);
  Store<u32>(kBlockAddress, block);
  // With no block the game copied the words to address 0.
  if (block != 0) {
    tol::memory::Copy(block, source, words * 4);
  }
}

GUEST_FUNCTION(0x82437318, ChoicePrompt::Begin);

// guest 0x824372A8
void ChoicePrompt::End() {
  AllocatorA().Free(Block());
  // Zeroed so that the next Begin does not free the same block again.
  Store<u32>(kBlockAddress, 0);
  Store<u32>(kCountAddress, 0);
}
GUEST_FUNCTION(0x824372A8, ChoicePrompt::End);

void ChoicePrompt::Start() { Announce(); }

u32 ChoicePrompt::GetSelection() { return Load<u32>(kSelectionAddress); }

u32 ChoicePrompt::SetMode(u32 value) {
  Store<u32>(kModeAddress, value);
  return value;
}

void ChoicePrompt::Announce() {
  if (Load<u32>(kModeAddress) != 0) {
    NoOperation(NameId(kAnnouncedNames[0]), NameId(kAnnouncedNames[1]));
  }
}

// guest 0x82437098
u32 ChoicePrompt::Poll() {
  const u32 pad = FirstPad();
  if (pad == 0) {
    return 0;
  }
  const u32 selection = GetSelection();
  // Tested first, so a confirmation wins over a move made in the same poll and leaves the
  // selection as it was.
  if (Pressed(pad, kConfirmByte)) {
    return 1;
  }
  if (Pressed(pad, kBackByte)) {
    if (selection > 0) {
      Store<u32>(kSelectionAddress, selection - 1);
    }
  } else if (Pressed(pad, kOnByte)) {
    // The selection stops at the ends and does not wrap: with three options it stays at 2.
    if (selection < Count() - 1) {
      Store<u32>(kSelectionAddress, selection + 1);
    }
  }
  return 0;
}

GUEST_FUNCTION(0x82437098, ChoicePrompt::Poll);

// guest 0x824371F8
void ChoicePrompt::Dump() {
  const u32 block = Block();
  for (u32 i = 0; block != 0 && i < Count() + 2; ++i) {
    NoOperation(Load<u32>(block + i * 4));
  }
  NoOperation(Load<u32>(kModeAddress));
}

GUEST_FUNCTION(0x824371F8, ChoicePrompt::Dump);

void ShowSigninUi() { PlatformShowSigninUI(kSigninPanes, kSigninFlags); }
