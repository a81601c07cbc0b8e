#pragma once

// What the system object's tests share: fresh guest memory, scripted pads,
// the kit's settings back at their defaults afterwards, and a started
// system object when a test needs one.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "kit/core/guest_memory.h"
#include "kit/system/input_system.h"
#include "kit/system/video_mode.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/system/services/system_operations.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_pad_source.h"

namespace system_test {

// Ends the game's frame loop from another host thread once `frames`
// frames have been presented and `also` holds: the quit test then answers
// non-zero.
class QuitAfterFrames {
 public:
  explicit QuitAfterFrames(
      size_t frames, std::function<bool()> also = [] { return true; })
      : thread_([this, frames, also] {
          while (!stop_.load()) {
            if (GpuRecorder::Get().presents().size() >= frames && also()) {
              u32 system = Load<u32>(0x8267CD38);
              if (system != 0) {
                std::atomic_ref<u8>(*Translate<u8>(system + 4)).store(1);
                return;
              }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~QuitAfterFrames() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class SystemTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The user manager as main makes it.
  void CreateUserManager();
  // A system object started by StartupInit (the user manager first).
  SystemServices& StartSystem();
  // A game object as main fills it, published in GameAppInstance.
  GameApp& CreateGame(SystemServices& system);

  static GpuRecorder& gpu() { return GpuRecorder::Get(); }

  orv::testing::ScriptedPadSource* pads_ = nullptr;
  std::unique_ptr<tol::input::InputSystem> input_;
  orv::testing::ImageBuilder image_;
};

// A system clock that tests set: installed into a copy of the system
// object's class table, slot GetTimeMs.
void UseTestClock(SystemServices& system, orv::testing::ImageBuilder& image);
extern u32 g_test_clock_ms;

}  // namespace system_test
