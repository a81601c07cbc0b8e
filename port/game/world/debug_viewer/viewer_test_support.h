#pragma once

// What the viewer's tests share: fresh guest memory with the real
// allocators, a viewer object built by its constructor, and look-ups of
// the global script values the menus bind.

#include <string>
#include <string_view>

#include "port/game/script/vm/script_value.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

class ViewerTest : public orv::testing::GuestTest {
 public:
  void SetUp() override;

  u32 Text(std::string_view text) { return image_.Text(text); }
  // A viewer object in the instance word, with a 64-record group table.
  DebugViewer& NewViewer();
  DebugViewer& V() { return *CurrentDebugViewer(); }

  // The blocks allocator A holds once the frame has ended.
  static u32 UsedBlocksA();
  // The global value of a name, or null when it does not exist.
  static ScriptValue* Global(std::string_view name);
  // A bound value as an integer, for the viewer's binding words.
  static s32 IntAt(u32 value) { return Translate<ScriptValue>(value)->ToInt(); }
  // A script value in guest memory (what the viewer's bindings point at).
  ScriptValue* Int(s32 value);

  // The image's free-camera class table, its view rebuild bound to the
  // camera's own.
  void InstallCameraClass();
  // The real input manager as the system object's, with a controller in
  // `slot` (also the primary one) whose channel k reads value index k + 1.
  void InstallPad(u32 slot = 0);
  // Channel state of the installed pad: held with a value, and pressed.
  void Hold(u32 channel, f32 value = 1.0f);
  void Press(u32 channel);
  void Release(u32 channel);
  // Clears every channel's state byte.
  void ReleaseAll();
  u32 pad() const { return pad_; }
  u32 manager() const { return manager_; }

  orv::testing::ImageBuilder image_;

 private:
  u32 pad_ = 0;
  u32 manager_ = 0;
};

// What allocator A and the small-block heap hold.
struct Held {
  u32 bytesA;
  u32 blocksA;
  u32 bytesSmall;
  u32 blocksSmall;
  bool operator==(const Held&) const = default;
};
Held HeldNow();
std::string Describe(const Held& h);
