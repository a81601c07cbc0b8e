/*
 * Appends text at a guest cursor while keeping it inside a registered area and stopping a build
 * after its first failure. Areas, the build depth, the failure mark and the observer are all per
 * thread; the scope objects set and restore them, and both append functions consult them before
 * moving the cursor.
 */
#include "port/game/render/shader_gen/shader_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Area {
  u32 cursorWord;
  u32 end;
};

// One build at a time per thread, so the table is the thread's.
thread_local std::vector<Area> t_areas;
thread_local u32 t_builds = 0;
thread_local bool t_failed = false;
thread_local ShaderAppendObserver t_observer = nullptr;

// The bytes the cursor may still use, with the terminating zero; the rest
// of the address space when no area is registered.
u32 Room(u32 cursor_word, u32 cursor) {
  // Searching from the newest entry lets a nested area override an older one with the same cursor
  // word.
  for (auto it = t_areas.rbegin(); it != t_areas.rend(); ++it) {
    if (it->cursorWord == cursor_word) {
      return cursor < it->end ? it->end - cursor : 0;
    }
  }
  // The clamp matters only for cursor 0, where 2^32 would not fit in a u32.
  return static_cast<u32>(std::min<u64>((u64{1} << 32) - cursor, 0xFFFFFFFFu));
}

// A mark set outside any build scope does not block appends.
bool Refused() { return t_builds != 0 && t_failed; }

}  // namespace

ShaderTextArea::ShaderTextArea(u32 cursor_word, u32 end) : cursor_word_(cursor_word), end_(end) {
  t_areas.push_back({cursor_word, end});
}

ShaderTextArea::~ShaderTextArea() {
  for (auto it = t_areas.rbegin(); it != t_areas.rend(); ++it) {
    if (it->cursorWord == cursor_word_ && it->end == end_) {
      // base() of the next reverse iterator is the forward iterator to the element that `it`
      // names.
      t_areas.erase(std::next(it).base());
      break;
    }
  }
}

ShaderBuildScope::ShaderBuildScope() : previous_failed_(t_failed) {
  ++t_builds;
  t_failed = false;
}

ShaderBuildScope::~ShaderBuildScope() {
  --t_builds;
  // A nested build's failure is discarded here, so it must be read through failed() before the
  // scope ends.
  t_failed = previous_failed_;
}

bool ShaderBuildScope::failed() const { return t_failed; }

void MarkShaderBuildFailed() { t_failed = true; }

void SetShaderAppendObserver(ShaderAppendObserver observer) { t_observer = observer; }

s32 ShaderTextAppend(u32 cursor_word, u32 format, std::initializer_list<crt::FormatArg> values) {
  // The observer runs before the refusal check, so it also sees snippets that are then not
  // written.
  if (t_observer != nullptr) t_observer(format, std::span<const crt::FormatArg>(values.begin(), values.size()));
  const u32 cursor = Load<u32>(cursor_word);
  const u32 room = Room(cursor_word, cursor);
  s32 count = -1;
  if (!Refused()) {
    crt::FormatArgList args(std::span<const crt::FormatArg>(values.begin(), values.size()));
    count = crt::Format(cursor, crt::FormatRules{room}, format, args);
  }
  if (count < 0) {
    // With no room, even the zero would land outside the area.
    if (room != 0) {
      Store<u8>(cursor, 0);
    }
    MarkShaderBuildFailed();
    return -1;
  }
  Store<u32>(cursor_word, cursor + static_cast<u32>(count));
  return count;
}

bool ShaderSourceAppend(u32 cursor_word, std::string_view text) {
  const u32 cursor = Load<u32>(cursor_word);
  const u32 room = Room(cursor_word, cursor);
  // Equality is refused to keep a byte for the zero: with room 8, 7 characters fit and 8 do not.
  if (Refused() || text.size() >= room) {
    if (room != 0) {
      Store<u8>(cursor, 0);
    }
    MarkShaderBuildFailed();
    return false;
  }
  std::memcpy(Translate<char>(cursor), text.data(), text.size());
  Store<u8>(cursor + static_cast<u32>(text.size()), 0);
  Store<u32>(cursor_word, cursor + static_cast<u32>(text.size()));
  return true;
}
