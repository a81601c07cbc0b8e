// The attenuated sound's settings and the setters that hand a new value on
// to the player in use: the memory voice for data held in memory, the
// stream for streamed data.
#include <cmath>
#include <cstddef>

#include "kit/core/byte_order.h"
#include "port/game/core/maths/float_routines.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/wave_data.h"

namespace {

// Every call translates the guest address afresh, so callers may mix A, P and a held reference.
// They all see the same guest memory.
AttenuatedObject& A(u32 object) { return *Translate<AttenuatedObject>(object); }
CommonParameters& P(u32 object) { return A(object).owned.common.params; }
// Reads the player's own common block, not the object's. The memory voice and the stream are both
// read through this layout.
const CommonParameters& PlayerParams(u32 player) { return Translate<CommonObject>(player)->params; }
u8 VoiceState(u32 voice) { return Translate<VoiceBase>(voice)->state; }
// A stream keeps its state as a word at +120, a memory voice as a byte in VoiceBase, and the
// numbers differ in meaning: 2 and 10 are end states here.
u32 StreamState(u32 stream) { return Load<u32>(stream + attenuated_slot::kStreamRunWord); }

// Swapping the loaded value and storing it back turns the four bytes around in memory, so bytes 4
// 5 6 7 become 7 6 5 4. A second call restores them.
void ReverseWord(u32 address) { Store<u32>(address, tol::ByteSwap(Load<u32>(address))); }
void ReverseHalf(u32 address) { Store<u16>(address, tol::ByteSwap(Load<u16>(address))); }

// A comparison with a NaN counts as a difference.
bool Differs(f32 stored, f32 value) { return !(stored == value); }

}  // namespace

// Forgets the voice without telling the owner. Both fields go together because the kind byte, not
// the address, steers SetLoop. A bound stream stays.
void AttenuatedObject::ClearVoiceA(u32 object) {
  A(object).memoryVoice = 0;
  A(object).voiceCreated = 0;
}
GUEST_FUNCTION(0x823E1670, AttenuatedObject::ClearVoiceA);

void AttenuatedObject::ClearVoiceB(u32 object) { ClearVoiceA(object); }
GUEST_FUNCTION(0x823E1680, AttenuatedObject::ClearVoiceB);

// Replaces the whole word, so a caller that wants to add one kRandom* bit must pass the others
// too.
u32 AttenuatedObject::SetExtraWord(u32 object, u32 value) {
  A(object).randomFlags = value;
  return 0;
}
GUEST_FUNCTION(0x823E1690, AttenuatedObject::SetExtraWord);

u32 AttenuatedObject::SetSettingsPairA(u32 object, f32 a, f32 b) {
  A(object).pitchLower = a;
  A(object).pitchUpper = b;
  return 0;
}
GUEST_FUNCTION(0x823E16C0, AttenuatedObject::SetSettingsPairA);

u32 AttenuatedObject::SetSettingsPairB(u32 object, f32 a, f32 b) {
  A(object).panLower = a;
  A(object).panUpper = b;
  return 0;
}
GUEST_FUNCTION(0x823E16B0, AttenuatedObject::SetSettingsPairB);

// Keeps the bit patterns of the floats in integer fields. 3.0f is stored as 0x40400000, where a
// numeric conversion would store 3.
u32 AttenuatedObject::SetSettingsPairC(u32 object, f32 a, f32 b) {
  A(object).reserved[0] = std::bit_cast<u32>(a);
  A(object).reserved[1] = std::bit_cast<u32>(b);
  return 0;
}
GUEST_FUNCTION(0x823E16A0, AttenuatedObject::SetSettingsPairC);

u32 AttenuatedObject::PlayIgnoringResult(u32 object) {
  // Goes through the object's class table, so a class that replaces the start slot gets its own
  // start.
  GuestVirtualCall<u32>(object, framework_slot::kStart, 0u);
  return 0;
}
GUEST_FUNCTION(0x823E16E8, AttenuatedObject::PlayIgnoringResult);

u32 AttenuatedObject::SetOutputByte(u32 object, u8 value) {
  CommonParameters& p = P(object);
  // Must compare before the store below, or the change could not be seen.
  if (p.optionA != value) {
    p.attenuationChanged = 1;
  }
  p.optionA = value;
  if (const u32 stream = A(object).streamVoice; stream != 0u) {
    GuestVirtualCall<u32>(stream, framework_slot::kSetOptionA, u32{value});
  }
  if (const u32 voice = A(object).memoryVoice; voice != 0u) {
    GuestVirtualCall<u32>(voice, framework_slot::kSetOptionA, u32{value});
  }
  return 0;
}
GUEST_FUNCTION(0x823E1A30, AttenuatedObject::SetOutputByte);

u32 AttenuatedObject::SetLoop(u32 object, u8 value) {
  AttenuatedObject& a = A(object);
  // The object's byte is stored first, so it holds the new value even when the player is past
  // taking it or the answer is 1.
  a.owned.voiceFlag = value;
  if (a.voiceCreated == kMemoryVoiceMade) {
    const u32 voice = a.memoryVoice;
    if (voice == 0u) {
      return 0;
    }
    switch (VoiceState(voice)) {
      case 0:
      case 1:
      case 2:
        A(object).owned.voiceFlag = value;
        // The voice itself is not written here. Its busy query decides the answer.
        return GuestVirtualCall<u32>(voice, framework_slot::kIsBusy) != 0 ? 1 : 0;
      case 4:
      case 6:
        return 1;
      default:  // 3, 5 and anything above 6
        return 0;
    }
  }
  if (a.voiceCreated == kStreamVoiceTaken) {
    const u32 stream = a.streamVoice;
    if (stream != 0u) {
      const u32 state = StreamState(stream);
      // Below 3 or exactly 10 the stream takes the byte. In states 3 to 9 it keeps the old one,
      // and the answer is 0 either way.
      if (state < 3 || state == 10) {
        Store<u8>(stream + attenuated_slot::kStreamLoopByte, value);
      }
    }
  }
  return 0;
}
GUEST_FUNCTION(0x823E1BB8, AttenuatedObject::SetLoop);

u32 AttenuatedObject::SetRolloffDistances(u32 object, f32 near_distance, f32 far_distance) {
  CommonParameters& p = P(object);
  bool changed = false;
  if (Differs(p.minimumDistance, near_distance)) {
    p.minimumDistance = near_distance;
    changed = true;
  }
  if (Differs(p.maximumDistance, far_distance)) {
    p.maximumDistance = far_distance;
    changed = true;
  }
  if (changed) {
    p.positionChanged = 1;
  }
  const u32 record = p.dataRecord;
  if (record == 0u) {
    return 0;
  }
  // The record picks the player, not voiceCreated. Streamed data without a stream answers 0 even
  // when a memory voice is bound.
  const bool streamed = Translate<WaveData>(record)->streamedFlag == 1;
  const u32 target = streamed ? u32{A(object).streamVoice} : u32{A(object).memoryVoice};
  if (target == 0u) {
    return 0;
  }
  return GuestVirtualCall<u32>(target, framework_slot::kSetDistanceRange, near_distance, far_distance);
}
GUEST_FUNCTION(0x823E1CC0, AttenuatedObject::SetRolloffDistances);

u32 AttenuatedObject::SetPan(u32 object, f32 value) {
  CommonParameters& p = P(object);
  p.pan = value;
  p.panChanged = 1;
  // The answer by the player's positioning mode: only a panned player
  // (modes 0 and 2) takes the value.
  auto by_mode = [value](u32 player) -> u32 {
    const u8 mode = PlayerParams(player).positioningMode;
    if (mode == 0 || mode == 2) {
      return GuestVirtualCall<u32>(player, framework_slot::kSetPan, value);
    }
    return mode == 1 || mode == 3 ? 1 : 0;
  };
  const u32 voice = A(object).memoryVoice;
  if (voice != 0u) {
    const u32 voice_record = PlayerParams(voice).dataRecord;
    // Just the low byte of the answer counts: 0x100 is not ready, 0x101 is. When the data is not
    // ready, control falls through to the stream.
    if (voice_record != 0u && (GuestVirtualCall<u32>(voice_record, wave_data_slot::kIsReady) & 0xFF) != 0) {
      const s8 state = static_cast<s8>(VoiceState(voice));
      // Comes before the channel test, so a voice in state 5 with two channels answers 0, not 1.
      if (state == 2 || state == 5) {
        return 0;
      }
      // An object without a record of its own has no channel count to
      // refuse by.
      const u32 record = p.dataRecord;
      if (record != 0u && Translate<WaveData>(record)->channelCount >= 2) {
        return 1;
      }
      return by_mode(voice);
    }
  }
  const u32 stream = A(object).streamVoice;
  if (stream == 0u) {
    return 0;
  }
  const u32 state = StreamState(stream);
  if (state == 2 || state == 6) {
    return 0;
  }
  // No channel count is checked on this path, so a two-channel stream in mode 2 is still panned.
  return by_mode(stream);
}
GUEST_FUNCTION(0x823E1D60, AttenuatedObject::SetPan);

u32 AttenuatedObject::SetPositionAndVelocity(u32 object, u32 position, u32 velocity) {
  CommonParameters& p = P(object);
  const f32 dx = std::fabs(p.position[0] - Load<f32>(position));
  const f32 dy = std::fabs(p.position[1] - Load<f32>(position + 4));
  const f32 dz = std::fabs(p.position[2] - Load<f32>(position + 8));
  const f32 movement = (dz + dy) + dx;
  // A refused move leaves the stored position alone, so small steps add up: with a threshold of
  // 0.5, moves of 0.2 along one axis pass at the third. A new velocity alone is dropped, and a NaN
  // sum passes the comparison.
  if (Load<f32>(kAttenuatedMoveThreshold) > movement) {
    return 0;
  }
  SnapVectorToWindow(position, object + offsetof(CommonObject, params.position));
  SnapVectorToWindow(velocity, object + offsetof(CommonObject, params.velocity));
  p.positionChanged = 1;
  u32 player = A(object).memoryVoice;
  if (player == 0u) {
    player = A(object).streamVoice;
  }
  if (player == 0u) {
    return 0;
  }
  const u8 mode = PlayerParams(player).positioningMode;
  if (mode == 1 || mode == 2) {
    // The player gets the caller's two addresses, not the filtered vectors stored above.
    return GuestVirtualCall<u32>(player, framework_slot::kSetPosition, position, velocity);
  }
  // Modes 0 and 3 are refused (the game only gives the debug print a text).
  return mode >= 4 ? 0 : 1;
}
GUEST_FUNCTION(0x823E2330, AttenuatedObject::SetPositionAndVelocity);

f32 AttenuatedObject::GetLevelLimit(u32 /*object*/) {
  const f32 limit = Load<f32>(kAttenuatedLevelLimit);
  const f32 unit = Load<f32>(kFrameworkUnit);
  // A NaN limit fails the comparison and gives the unit.
  return limit < unit ? limit : unit;
}
GUEST_FUNCTION(0x823E2F90, AttenuatedObject::GetLevelLimit);

void SwapSettingsBlock(u32 block) {
  // The halves are swapped one by one. Swapping them as one word would also exchange the upper and
  // lower attenuation.
  ReverseHalf(block);
  ReverseHalf(block + 2);
  for (u32 at = 4; at < 32; at += 4) {
    ReverseWord(block + at);
  }
}
GUEST_FUNCTION(0x823E20D8, SwapSettingsBlock);

void AttenuatedObject::SwapSettingsByteOrder(u32 object) {
  // The block runs from +172 to +203, through randomFlags. The byte fields around it need no swap.
  SwapSettingsBlock(object + offsetof(AttenuatedObject, attenuationUpper));
  ReverseWord(object + offsetof(AttenuatedObject, memoryVoice));
  ReverseWord(object + offsetof(AttenuatedObject, streamVoice));
}
GUEST_FUNCTION(0x823E2200, AttenuatedObject::SwapSettingsByteOrder);
