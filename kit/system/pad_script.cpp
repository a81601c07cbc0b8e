/*
 * Parses a pad script into steps and plays them back as the state of pad 0. ParsePadScript checks
 * each comma-separated item, and ScriptedPadSource counts the reads of pad 0 and combines the
 * buttons of the steps covering the current count. Playback makes no checks of its own and relies
 * on the parser for sensible ranges.
 */
#include "kit/system/pad_script.h"

#include <charconv>

namespace tol::input {

namespace {

struct ButtonName {
  std::string_view name;
  u16 bit;
};
constexpr ButtonName kButtonNames[] = {
    {"up", buttons::kDpadUp},
    {"down", buttons::kDpadDown},
    {"left", buttons::kDpadLeft},
    {"right", buttons::kDpadRight},
    {"start", buttons::kStart},
    {"back", buttons::kBack},
    {"lthumb", buttons::kLeftThumb},
    {"rthumb", buttons::kRightThumb},
    {"lb", buttons::kLeftShoulder},
    {"rb", buttons::kRightShoulder},
    {"a", buttons::kA},
    {"b", buttons::kB},
    {"x", buttons::kX},
    {"y", buttons::kY},
};

bool ParseCount(std::string_view text, u32& value) {
  if (text.empty()) {
    return false;
  }
  // from_chars stops at the first character that is no digit, so the end is compared too: "1x" is
  // refused. Overflow comes back in `ec`, and 0 is refused because readings start at 1.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value != 0;
}

}  // namespace

std::optional<std::vector<PadScriptStep>> ParsePadScript(std::string_view text, std::string& error) {
  std::vector<PadScriptStep> steps;
  if (text == "idle") {
    return steps;
  }
  size_t start = 0;
  // The comparison includes the end, so empty text and a trailing comma still produce an empty
  // item, which is then refused. For "start@1-2," the second item starts at 10, the length of the
  // text.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view item =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    size_t at = item.find('@');
    size_t dash = item.find('-', at == std::string_view::npos ? 0 : at);
    if (at == std::string_view::npos || dash == std::string_view::npos) {
      error = "'" + std::string(item) + "' is not BUTTON@FIRST-LAST";
      return std::nullopt;
    }
    std::string_view name = item.substr(0, at);
    PadScriptStep step;
    for (const ButtonName& b : kButtonNames) {
      if (b.name == name) {
        step.buttons = b.bit;
      }
    }
    if (step.buttons == 0) {
      error = "no button '" + std::string(name) + "'";
      return std::nullopt;
    }
    if (!ParseCount(item.substr(at + 1, dash - at - 1), step.first) || !ParseCount(item.substr(dash + 1), step.last) ||
        step.last < step.first) {
      error = "'" + std::string(item) + "' needs readings FIRST-LAST from 1 with FIRST <= LAST";
      return std::nullopt;
    }
    steps.push_back(step);
    if (comma == std::string_view::npos) {
      break;
    }
    start = comma + 1;
  }
  return steps;
}

bool ScriptedPadSource::GetState(u32 pad, PadState& state) {
  if (pad != 0) {
    return false;
  }
  // Counted after the pad check, so polling other pads does not move the script on.
  const u32 reading = ++readings_;
  state = PadState{};
  for (const PadScriptStep& step : steps_) {
    if (reading >= step.first && reading <= step.last) {
      state.buttons |= step.buttons;
    }
  }
  return true;
}

bool ScriptedPadSource::GetCapabilities(u32 pad, PadCapabilities& caps) {
  if (pad != 0) {
    return false;
  }
  caps = PadCapabilities{};
  return true;
}

bool ScriptedPadSource::SetVibration(u32 pad, u16, u16) { return pad == 0; }

}  // namespace tol::input
