/*
 * Keeps one connection flag, reading and capability set per pad, which the test changes and the
 * input side queries. One mutex guards all of it, so the two may run on different threads. Pad
 * numbers out of range are ignored by the setters and answered with false by the queries.
 */
#include "testing/scripted_pad_source.h"

namespace orv::testing {

using tol::u16;
using tol::u32;
using tol::input::kMaxPads;
using tol::input::PadCapabilities;
using tol::input::PadState;

void ScriptedPadSource::Connect(u32 pad, PadCapabilities caps) {
  std::lock_guard guard(lock_);
  if (pad < kMaxPads) {
    connected_[pad] = true;
    caps_[pad] = caps;
  }
}

void ScriptedPadSource::Disconnect(u32 pad) {
  std::lock_guard guard(lock_);
  if (pad < kMaxPads) {
    connected_[pad] = false;
    // Clears the reading so that a reconnected pad starts neutral; the capabilities stay until the
    // next Connect.
    states_[pad] = {};
  }
}

void ScriptedPadSource::Set(u32 pad, const PadState& state) {
  std::lock_guard guard(lock_);
  if (pad < kMaxPads) {
    // Stored even while disconnected; GetState shows it once the pad connects.
    states_[pad] = state;
  }
}

std::vector<ScriptedPadSource::Vibration> ScriptedPadSource::vibrations() const {
  std::lock_guard guard(lock_);
  return {vibrations_.begin(), vibrations_.end()};
}

bool ScriptedPadSource::GetState(u32 pad, PadState& state) {
  std::lock_guard guard(lock_);
  if (pad >= kMaxPads || !connected_[pad]) {
    return false;
  }
  state = states_[pad];
  return true;
}

bool ScriptedPadSource::GetCapabilities(u32 pad, PadCapabilities& caps) {
  std::lock_guard guard(lock_);
  if (pad >= kMaxPads || !connected_[pad]) {
    return false;
  }
  caps = caps_[pad];
  return true;
}

bool ScriptedPadSource::SetVibration(u32 pad, u16 left_speed, u16 right_speed) {
  std::lock_guard guard(lock_);
  if (pad >= kMaxPads || !connected_[pad]) {
    return false;
  }
  // Dropping the oldest first holds the size at 256.
  if (vibrations_.size() >= kKeptVibrations) {
    vibrations_.pop_front();
  }
  vibrations_.push_back({pad, left_speed, right_speed});
  return true;
}

}  // namespace orv::testing
