#pragma once

// What the board's tests share: fresh guest memory with the image values
// the pieces read, a board inside a game object, pieces constructed on it,
// the call log, and the allocator's block count for balance checks.

#include <gtest/gtest.h>

#include <memory>

#include "kit/system/call_log.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/maths/float_constants.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/components/object_overlay_test_support.h"
#include "port/game/render/components/pad_rig_test_support.h"
#include "port/game/render/components/sound_bank_test_support.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_animator.h"
#include "testing/scripted_playables.h"

namespace board_test {

using orv::testing::ImageBuilder;

inline void Nothing() {}
inline u32 English() { return state_sound::kEnglish; }

class BoardTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Start-up's identity from the image's rows.
    InitDefaultItemMatrix();
    // The starting rotation and the quaternion conversion's trace threshold.
    image_.FloatAt(kImageUnitRotation + 12, 1.0f);
    for (u32 i = 0; i < 4; ++i) {
      image_.FloatAt(kQuaternionTraceThreshold + 4 * i, 0.0f);
    }
    game_object_ = AllocateMemory(4096);
    board_ = AllocateMemory(Board::kSize);
    for (u32 b = 0; b < Board::kSize; b += 4) {
      Store<u32>(board_ + b, 0);
    }
    Board::At(board_).gameObject = game_object_;
    // The game object's sound bank, each voice a scripted playable object.
    playables_ = std::make_unique<playable_test::PlayableObjects>(image_);
    playables_->Install();
    sounds_ = std::make_unique<sound_bank_test::RecordedBank>(image_, *playables_, game_object_);
    // The player object behind the game application and the game state.
    const u32 app = image_.Reserve(kGameAppSize);
    game_state_ = image_.Reserve(1008);
    player_ = image_.Reserve(PlayfieldMode::kSize);
    Store<u32>(app + 0x14, game_state_);
    Store<u32>(game_state_ + 944, player_);
    GameAppInstance() = app;
    // A system object that answers English, so state cues are taken.
    std::vector<u32> slots(system_slot::kSystemServicesSlotCount, ImageBuilder::Bind(GuestEntry<&Nothing>));
    slots[system_slot::kGetLanguageId / 4] = ImageBuilder::Bind(GuestEntry<&English>, "GetLanguageId");
    SystemServicesInstance() = image_.Object(image_.DispatchTable(slots), kSystemServicesBaseSize);
    // The player object's vibration drives pad 0 (one player).
    pads_ = std::make_unique<pad_rig_test::PadRig>(image_, player_, false);
    // Far above any remaining fraction: the clock's early test never passes
    // (also the gate's closed-loop rate and the switch's progress offset).
    image_.FloatAt(state_sound::kEarlyThreshold, kEarlyThreshold);
    // A cue restarts the clock for 40 frames.
    image_.WordAt(state_sound::kClockLengthSetting, 40);
    image_.FloatAt(state_sound::kClockFactor, 1.0f);
    SetClockElapsed(false);
    GetStateHandles().stateHandle = kNoHandle;
    animator_ = std::make_unique<orv::testing::ScriptedAnimator>(image_, InstanceGroupClassTable(),
                                                                 instance_group_slot::kCount);
    log_ = std::make_unique<tol::system::ScopedCallLog>();
  }
  void TearDown() override {
    overlay_.reset();
    log_.reset();
    sounds_.reset();
    playables_.reset();
    animator_.reset();
    pads_.reset();
    GameAppInstance() = 0;
    GuestTest::TearDown();
  }

  // A zeroed block of the size, for a constructor to fill.
  static u32 Block(u32 size) {
    const u32 block = AllocateMemory(size);
    for (u32 b = 0; b < size; b += 4) {
      Store<u32>(block + b, 0xA5A5A5A5);
    }
    return block;
  }
  static u32 UsedBlocks() {
    HeapStatistics s{};
    AllocatorA().heap.GetStatistics(&s);
    return s.usedBlocks;
  }
  std::vector<std::string> Calls() const { return log_->calls(); }
  std::vector<std::string> Only(const std::vector<std::string>& names) const { return log_->Only(names); }
  void ClearCalls() { log_->Clear(); }

  static constexpr float kEarlyThreshold = 2.0f;

  // The game clock elapsed, or just started.
  static void SetClockElapsed(bool elapsed) {
    GameClock& clock = GetGameClock();
    clock.duration = 10;
    clock.elapsed = elapsed ? 10 : 0;
  }
  // The state cue taken since the last call, or kNoHandle; the next cue is
  // taken again.
  static u32 TakeCue() {
    const u32 cue = GetStateHandles().stateHandle;
    GetStateHandles().stateHandle = kNoHandle;
    return cue;
  }

  // A model with a first render instance whose definition has the given
  // animations, and a scripted animator unless told otherwise.
  u32 Model(std::initializer_list<u32> animations, bool with_animator = true) {
    const u32 model = AllocateMemory(sizeof(ModelObject));
    ModelObject::Construct(model, 0);
    const u32 definition = image_.Reserve(0x60);
    const u32 instance = image_.Reserve(108);
    if (animations.size() != 0) {
      const u32 table = AllocateMemory(12 * static_cast<u32>(animations.size()));
      u32 i = 0;
      for (u32 id : animations) {
        Store<u32>(table + 12 * i, definition);
        Store<u32>(table + 12 * i + 8, id);
        ++i;
      }
      Store<u32>(definition + 0x4C, static_cast<u32>(animations.size()));
      Store<u32>(definition + 0x50, table);
    }
    Store<u32>(instance + 36, definition);
    ModelObject::At(model).firstInstance = instance;
    if (with_animator) {
      animator_->Attach(model);
    }
    return model;
  }

  // The recorded draw device the beams are drawn on, made on first use.
  overlay_test::OverlayRecorder& Overlay() {
    if (!overlay_) overlay_ = std::make_unique<overlay_test::OverlayRecorder>(image_);
    return *overlay_;
  }
  // The beams drawn since the last time they were taken.
  std::vector<std::string> TakeOverlayLines() {
    std::vector<std::string> lines = Overlay().Lines();
    Overlay().Mark();
    return lines;
  }

  ImageBuilder image_;
  std::unique_ptr<overlay_test::OverlayRecorder> overlay_;
  u32 game_state_ = 0;
  u32 player_ = 0;
  std::unique_ptr<pad_rig_test::PadRig> pads_;
  std::unique_ptr<orv::testing::ScriptedAnimator> animator_;
  u32 game_object_ = 0;
  u32 board_ = 0;
  std::unique_ptr<playable_test::PlayableObjects> playables_;
  std::unique_ptr<sound_bank_test::RecordedBank> sounds_;
  std::unique_ptr<tol::system::ScopedCallLog> log_;
};

}  // namespace board_test
