/*
 * Implements the base system object: its default dispatch table, the frame clock and the prompt
 * for a lost controller. The search for a lost pad merely reports an index; showing the prompt is
 * a step to be called repeatedly, which sets everything up once and then watches that pad's button
 * until it is pressed. Hiding takes the setup down again, and the shown flag decides which part
 * runs. The prompt's text is game data, so a small formatter that accepts a single integer
 * conversion handles it.
 */
#include "port/game/core/system/system_services_base.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/crt/crt_string.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/input/input_globals.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/system/services/system_operations.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

// Slot constants are byte offsets, so dividing by 4 gives the entry's index: offset 8 is entry 2.
// A slot without an operation of its own answers 0, the clock's slot among them, so a derived
// table has to supply the time.
template <size_t... I>
constexpr std::array<GuestClassEntry, system_slot::kCount> BaseEntries(std::index_sequence<I...>) {
  return {(I == system_slot::kStepFrameTime / 4 ? GUEST_CLASS_ENTRY(SystemServicesBase::StepFrameTime)
           : I == system_slot::kQuitTest / 4    ? GUEST_CLASS_ENTRY(SystemServicesBase::ReadStatusByte)
           : I == system_slot::kFindDisconnectedController / 4
               ? GUEST_CLASS_ENTRY(SystemServicesBase::FindDisconnectedController)
               : GUEST_CLASS_ENTRY(SystemServicesBase::AnswerZero))...};
}

const GuestClassTable<system_slot::kCount> kSystemServicesBaseTable(
    "SystemServices base class table", BaseEntries(std::make_index_sequence<system_slot::kCount>()));

// ---------------------------------------------------------------------------
// The prompt's text

constexpr size_t kMaxPromptFormatLength = 1024;

// The limit ends the read when the text has no terminator, and address 0 gives an empty text.
std::string ReadGuestText(u32 address, size_t limit) {
  std::string text;
  for (size_t i = 0; address != 0 && i < limit; ++i) {
    const char c = static_cast<char>(Load<u8>(address + static_cast<u32>(i)));
    if (c == '\0') {
      break;
    }
    text.push_back(c);
  }
  return text;
}

// The formatted text, or nothing when the format asks for more than one
// integer (or for anything else).
std::optional<std::string> FormatWithOneInteger(const std::string& format, s32 number) {
  std::string out;
  bool used = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    // A percent sign at the very end has no conversion, which makes the whole format fail rather
    // than just its tail.
    if (++i >= format.size()) {
      return std::nullopt;
    }
    // A doubled percent sign does not use up the one conversion: "%i/%%" with 2 gives "2/%".
    if (format[i] == '%') {
      out.push_back('%');
      continue;
    }
    crt::IntegerConversion spec;
    // Flags may come in any order and repeat. A leading 0 is taken here, so "%05d" means zero
    // padding and width 5.
    for (; i < format.size(); ++i) {
      const char c = format[i];
      if (c == '-') {
        spec.left = true;
      } else if (c == '+') {
        spec.plus = true;
      } else if (c == ' ') {
        spec.space = true;
      } else if (c == '#') {
        spec.alternate = true;
      } else if (c == '0') {
        spec.zero = true;
      } else {
        break;
      }
    }
    auto number_at = [&](size_t& at) {
      size_t n = 0;
      // Reading stops once the number reaches 1000, so the result is at most 9999. In "%12345d"
      // the 5 is left over, is no conversion letter, and the format is refused.
      while (at < format.size() && format[at] >= '0' && format[at] <= '9' && n < 1000) {
        n = n * 10 + static_cast<size_t>(format[at] - '0');
        ++at;
      }
      return n;
    };
    spec.width = number_at(i);
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A dot without digits gives precision 0, the same as ".0".
      spec.precision = number_at(i);
    }
    if (i < format.size() && format[i] == 'h') {
      spec.length = 1;
      if (++i < format.size() && format[i] == 'h') {
        spec.length = 2;
        ++i;
      }
    } else if (i < format.size() && format[i] == 'l') {
      ++i;  // a long is a word on the console
    }
    // A second conversion is refused here, after its flags and width are parsed; since the result
    // is then empty, nothing already formatted gets out.
    if (i >= format.size() || used) {
      return std::nullopt;
    }
    const char c = format[i];
    // Letters that take something other than an integer must not pass: "%s" would treat the number
    // as an address. A "*" width, or the second l of "%lld", also ends up here and is refused.
    if (c != 'd' && c != 'i' && c != 'u' && c != 'x' && c != 'X' && c != 'o') {
      return std::nullopt;
    }
    spec.conversion = c;
    used = true;
    out += crt::FormatInteger(spec, number);
  }
  return out;
}

}  // namespace

u32 SystemServicesBaseClassTable() { return kSystemServicesBaseTable.address(); }

void FormatPromptText(u32 destination, u32 capacity, u32 format, s32 number) {
  if (destination == 0 || capacity == 0) {
    return;
  }
  const std::string text = ReadGuestText(format, kMaxPromptFormatLength);
  // A refused format is written raw, percent signs included, while an accepted one has its "%%"
  // folded to "%".
  const std::string written = FormatWithOneInteger(text, number).value_or(text);
  // The capacity was checked for 0 above, so the subtraction cannot wrap. With 256 bytes at most
  // 255 characters are written, and the terminator still fits.
  const u32 n = static_cast<u32>(std::min<size_t>(written.size(), capacity - 1));
  tol::memory::Write(destination, written.data(), n);
  Store<u8>(destination + n, 0);
}

// ---------------------------------------------------------------------------
// Base operations

void SystemServicesBase::ConstructBase() {
  classTable = SystemServicesBaseClassTable();
  statusByte = 0;
  elapsedMs = 0u;
  lastMs = 0u;
  wideScreen = 1;
  inputManager = 0u;
  flagA = 0;
  flagB = 0;
  // The prompt starts suppressed, so the search for a lost controller answers -1 until this is
  // cleared. A pad of -1 means that no prompt is up.
  promptSuppressed = 1;
  promptRequested = 0;
  promptShown = 0;
  promptPad = -1;
  promptText = 0u;
  promptCooldown = -1;
  // The object is published last, when its fields already hold their start values.
  SystemServicesInstance() = address();
}

void SystemServicesBase::DestructBase() {
  classTable = SystemServicesBaseClassTable();
  SystemServicesInstance() = 0u;
}

u8 SystemServicesBase::ReadStatusByte() { return statusByte; }

u32 SystemServicesBase::StepFrameTime() {
  // The time is read through the object's own table, so a derived class's clock is the one used.
  const u32 now = GuestVirtualCall<u32>(address(), system_slot::kGetTimeMs);
  const u32 last = lastMs;
  // A previous time of 0 counts as no previous step, and a clock that stands still or runs back
  // gives 0 instead of a huge unsigned difference. Times 1000, 1020, 50, 90 give 0, 20, 0, 40.
  elapsedMs = last != 0 && now > last ? now - last : 0u;
  lastMs = now;
  return 1;
}

s32 SystemServicesBase::FindDisconnectedController() {
  if (promptSuppressed) {
    return -1;
  }
  const u32 instance = GetSystemServices();
  InputManager* manager = instance != 0 ? Translate<SystemServicesBase>(instance)->Manager() : nullptr;
  if (manager == nullptr) {
    return -1;
  }
  // An index outside the slot table names no pad; it is passed over rather
  // than raising a prompt that no pad could dismiss.
  auto lost = [&](u8 has, s32 index) {
    if (!has || index < 0 || index >= static_cast<s32>(kControllerSlotCount)) {
      return false;
    }
    // An empty slot counts as lost, just like a controller that is no longer reported as
    // connected.
    const InputController* c = manager->ControllerAt(index);
    return c == nullptr || !c->connectedReported;
  };
  if (lost(manager->hasPrimary, manager->primaryController)) {
    return manager->primaryController;
  }
  if (lost(manager->hasSecondary, manager->secondaryController)) {
    return manager->secondaryController;
  }
  return -1;
}

// Returns 1 while the prompt stays up and 0 in the step that dismisses it. The argument matters
// only in the step that sets the prompt up; later steps go by the stored pad.
u32 SystemServicesBase::ShowControllerPrompt(s32 pad) {
  if (!promptShown) {
    promptPad = pad;
    promptShown = 1;
    ActivateUiLayoutById(kPromptLayout, 1, 0);
    if (ControllerPausePermitted()) {
      ControllerPauseFlag() = 1;
    }
    // If this allocation fails, the text is skipped but the prompt still counts as shown and can
    // be dismissed.
    u32 text = AllocateMemory(sizeof(TextBuffer));
    if (text != 0) {
      AllocateAttachmentRecord(text, kPromptTextCapacity);
    }
    promptText = text;
    if (text != 0) {
      const u32 format = FindUiLayoutText(kPromptLayout, kPromptFormatKey);
      const u32 buffer = Translate<TextBuffer>(text)->buffer;
      // Without a format text (or a buffer) the prompt shows without the number.
      if (format != 0 && buffer != 0) {
        // Pads count from 0 but are shown from 1, so pad 1 reads as 2. Adding in unsigned
        // arithmetic avoids signed overflow.
        FormatPromptText(buffer, kPromptTextCapacity, format, static_cast<s32>(static_cast<u32>(pad) + 1));
      }
      // Despite the callee's name, the widget holds the prompt's text afterwards.
      if (UiTextWidget* w = AsTextWidget(KeyedRegistry::Find(kPromptTextWidget))) {
        UiTextWidget::StopAttachment(w, text);
      }
    }
    const u32 entry = NameId(kPromptIconEntry);
    if (UiTextWidget* w = AsTextWidget(KeyedRegistry::Find(kPromptIconWidget))) {
      UiTextWidget::SelectTextByKey(w, entry);
    }
    for (u32 id : kPromptSwitchedObjects) {
      if (const u32 object = KeyedRegistry::Find(id)) {
        GuestVirtualCall<void>(object, kPromptSwitchSlot, 1u);
      }
    }
    if (const u32 object = KeyedRegistry::Find(kPromptTransitionObject)) {
      GuestVirtualCall<void>(object, kPromptTransitionSlot, kPromptStateHidden, kPromptStateShown, kPromptStateShown,
                             0u, 1u, 1u);
    }
  }
  // This is not an else branch: the step that sets the prompt up also looks at the button, so a
  // press already active shows and dismisses it in one call.
  if (promptShown) {
    InputManager* manager = Manager();
    InputController* c = manager != nullptr ? manager->ControllerAt(promptPad) : nullptr;
    if (c != nullptr && (c->buttonFlags[0][kPromptDismissChannel] & button_flag::kActivated)) {
      // The buttons are released before the prompt goes, so the dismissing press is used up and
      // does not reach the game as well.
      c->ReleaseAllButtons();
      promptCooldown = kPromptCooldownFrames;
      HideControllerPrompt();
      return 0;
    }
  }
  return 1;
}

void SystemServicesBase::HideControllerPrompt() {
  if (!promptShown) {
    return;
  }
  // The stored pad is forgotten here, so callers must be done with it before hiding.
  promptPad = -1;
  if (const u32 object = KeyedRegistry::Find(kPromptTransitionObject)) {
    GuestVirtualCall<void>(object, kPromptTransitionSlot, kPromptStateShown, kPromptStateHidden, kPromptStateHidden, 0u,
                           1u, 1u);
  }
  const be<u32> layout_id = kPromptLayout;
  if (const u32 layout = FindUiLayoutById(&layout_id)) {
    UiLayout::Deactivate(Translate<UiLayout>(layout));
  }
  if (promptText != 0u) {
    // The field is cleared right after this call through the text's own table, so the old address
    // is not used again.
    GuestVirtualCall<void>(promptText, 4, 1u);
    promptText = 0u;
  }
  promptShown = 0;
  if (ControllerPausePermitted()) {
    ControllerPauseFlag() = 0;
  }
  promptRequested = 0;
}

u32 SystemServicesBase::AnswerZero() { return 0; }
