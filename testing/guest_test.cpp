/*
 * Sets up and takes down the guest world a test runs in, and collects log records for it. The
 * environment makes its memory current, resets kit state, installs the image ranges, closes the
 * unused ones and binds the thread last. The nil check reads guest memory, so it has to run while
 * an environment is alive to check anything.
 */
#include "testing/guest_test.h"

#include "kit/core/state_reset.h"
#include "kit/host/cvar.h"
#include "kit/host/logging.h"
#include "platform/gpu/gpu_recorder.h"
#include "testing/guest_guards.h"

namespace orv::testing {

GuestEnvironment::GuestEnvironment() {
  memory_ = std::make_unique<tol::memory::GuestMemory>();
  tol::memory::SetCurrent(memory_.get());
  tol::runtime::ResetImage();
  tol::ResetRegisteredState();
  // Tests read back what the game asked of the graphics runtime.
  GpuRecorder::Get().SetRecording(true);
  // Presents do not wait for a display that tests do not have.
  tol::cvar::SetFlag("present_pacing", "false");
  tol::runtime::InstallImage({kTitleCodeBase, kTitleCodeSize, kTitleImageBase, kTitleImageSize});
  // Needs the memory and the image installed above, because the closed ranges are worked out from
  // the image's base and table end.
  GuardUnusedRanges(tol::runtime::CurrentImage());
  thread_ = std::make_unique<tol::cpu::ScopedGuestThread>("test main");
}

GuestEnvironment::~GuestEnvironment() {
  // The thread goes first, while its memory is still current. The memory is freed last, after the
  // current pointer is cleared, so that pointer does not outlast it.
  thread_.reset();
  GpuRecorder::Get().SetRecording(false);
  tol::ResetRegisteredState();
  tol::runtime::ResetImage();
  tol::memory::SetCurrent(nullptr);
  memory_.reset();
}

void ExpectSharedNilValuesIntact() {
  if (tol::memory::Base() == nullptr) {
    return;
  }
  constexpr tol::u32 kStateTreeNil = 0x82531B60;
  constexpr tol::u32 kMachineNil = 0x8315D894;
  for (tol::u32 nil : {kStateTreeNil, kMachineNil}) {
    EXPECT_EQ(tol::memory::Load<tol::u32>(nil), 0u) << "the shared nil value at " << std::hex << nil << " was written";
    EXPECT_EQ(tol::memory::Load<tol::u32>(nil + 4), 0u)
        << "the shared nil value at " << std::hex << nil << " was written";
  }
}

ScopedLogCapture::ScopedLogCapture() : sink_(std::make_shared<LogCaptureSink>()) {
  sink_->set_pattern("%v");
  tol::AddSink(sink_);
}

ScopedLogCapture::~ScopedLogCapture() { tol::RemoveSink(sink_); }

// Messages and Levels lock separately, so their indexes match only if nothing is logged between
// the two calls.
std::vector<std::string> ScopedLogCapture::Messages() const {
  std::lock_guard guard(sink_->ring_lock);
  std::vector<std::string> out;
  for (size_t i = 0; i < sink_->count; ++i) {
    out.push_back(sink_->Oldest(i).message);
  }
  return out;
}

std::vector<int> ScopedLogCapture::Levels() const {
  std::lock_guard guard(sink_->ring_lock);
  std::vector<int> out;
  for (size_t i = 0; i < sink_->count; ++i) {
    out.push_back(sink_->Oldest(i).level);
  }
  return out;
}

// Looks inside one record at a time, so text split over two records is not found. Messages takes
// the lock itself; it is not held here.
bool ScopedLogCapture::Contains(std::string_view text) const {
  for (const auto& m : Messages()) {
    if (m.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace orv::testing
