#include "port/game/render/components/object_sounds.h"

#include <array>

#include <fmt/format.h>

#include "kit/system/call_log.h"

namespace ObjectSounds {
namespace {

GuestGlobal<std::array<Sound, kMaxSounds>> g_sounds("ObjectSoundsPlaying");

// The texts are formatted only while a recording runs: the program's calls
// pay for no text nobody keeps.
void Record(std::string_view operation, u32 channel, u32 source) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("ObjectSounds::{} {} {:08X}", operation, channel, source));
  }
}

Sound* FindEntry(u32 object, u32 channel, u32 source) {
  for (Sound& sound : g_sounds.get()) {
    if (sound.object != 0 && sound.object == object && sound.channel == channel && sound.source == source) {
      return &sound;
    }
  }
  return nullptr;
}

void Start(u32 object, u32 channel, u32 source) {
  if (object == 0 || channel >= kChannelCount) {
    return;
  }
  Sound* sound = FindEntry(object, channel, source);
  if (sound == nullptr) {
    for (Sound& free : g_sounds.get()) {
      if (free.object == 0) {
        sound = &free;
        break;
      }
    }
  }
  // A full bank cuts nothing off: the new sound is simply not kept.
  if (sound == nullptr) {
    return;
  }
  sound->object = object;
  sound->channel = channel;
  sound->source = source;
  sound->starts = sound->starts + 1;
  sound->level = 1.0f;
  sound->parameter = 0.0f;
}

}  // namespace

void PlayNext(u32 object, u32 channel, u32 source) {
  Record("PlayNext", channel, source);
  Start(object, channel, source);
}

void PlayUnique(u32 object, u32 channel, u32 source) {
  Record("PlayUnique", channel, source);
  if (FindEntry(object, channel, source) != nullptr) {
    return;
  }
  Start(object, channel, source);
}

void StopValue(u32 object, u32 channel, u32 source) {
  Record("StopValue", channel, source);
  if (Sound* sound = FindEntry(object, channel, source); sound != nullptr) {
    *sound = Sound{};
  }
}

void SetSourceLevel(u32 object, u32 source, f32 level) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("ObjectSounds::SetSourceLevel {:08X} {}", source, level));
  }
  if (Sound* sound = FindEntry(object, kLevelChannel, source); sound != nullptr) {
    sound->level = level;
  }
}

void SetSourceParameter(u32 object, u32 channel, u32 source, f32 value) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("ObjectSounds::SetSourceParameter {} {:08X} {}", channel, source, value));
  }
  if (Sound* sound = FindEntry(object, channel, source); sound != nullptr) {
    sound->parameter = value;
  }
}

const Sound* Find(u32 object, u32 channel, u32 source) { return FindEntry(object, channel, source); }
bool IsPlaying(u32 object, u32 channel, u32 source) { return Find(object, channel, source) != nullptr; }

}  // namespace ObjectSounds

void AttachSlotRecords(u32 /*player*/, u32 pattern) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("GameObject::AttachSlotRecords {}", pattern));
  }
}

void RefreshSlotLayers() { tol::system::CallLog::Record("GameObject::RefreshSlotLayers"); }
