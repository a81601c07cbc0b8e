#include "port/game/sound/objects/reverb_mixer.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "kit/core/guest_globals.h"
#include "kit/core/guest_thread.h"
#include "platform/audio/audio_engine.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/maths/ppc_arith.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/sound_service.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace ae = tol::audio_engine;

ReverbControl& C(u32 control) { return *Translate<ReverbControl>(control); }
ReverbMixer& M(u32 mixer) { return *Translate<ReverbMixer>(mixer); }
f32 Zero() { return Load<f32>(kFrameworkZero); }

std::string GuestText(u32 text) { return text == 0u ? std::string() : std::string(Translate<char>(text)); }
u32 HashText(u32 text) {
  const std::string s = GuestText(text);
  return HashNameLookup2(text, static_cast<u32>(s.size()), kNameSeed);
}

// The 22 name hashes, computed once.
const std::array<u32, 22>& ParameterHashes() {
  static const std::array<u32, 22> hashes = [] {
    std::array<u32, 22> h{};
    for (u32 i = 0; i < h.size(); ++i) {
      h[i] = NameId(reverb_text::kParameterNames[i]);
    }
    return h;
  }();
  return hashes;
}

struct IntegerField {
  u32 offset;
  u32 width;  // 4 or 1
  u32 largest;
};
constexpr IntegerField kIntegerFields[13] = {
    {4, 4, 300}, {8, 1, 85},  {9, 1, 5},   {10, 1, 30}, {11, 1, 30}, {12, 1, 30}, {13, 1, 30},
    {14, 1, 15}, {15, 1, 15}, {16, 1, 12}, {17, 1, 9},  {18, 1, 8},  {19, 1, 14},
};
struct FloatField {
  u32 offset;
  f32 lowest;
  f32 highest;
};
// The engine's documented ranges (the image's bounds are not known).
constexpr FloatField kFloatFields[9] = {
    {20, 20.0f, 20000.0f}, {24, -100.0f, 0.0f}, {28, -100.0f, 0.0f}, {32, -100.0f, 20.0f}, {36, -100.0f, 20.0f},
    {40, 0.1f, FLT_MAX},   {44, 0.0f, 100.0f},  {48, 1.0f, 100.0f},  {0, 0.0f, 100.0f},
};

u32 ControlAnswerZero(u32 /*control*/, u32 /*data*/) { return 0; }
GUEST_FUNCTION(orv::addr::kReverbControlAnswerZero, ControlAnswerZero);
u32 MixerRefresh(u32 /*mixer*/) { return 0; }
GUEST_FUNCTION(orv::addr::kReverbMixerAnswerZero, MixerRefresh);

constexpr u32 kControlSlots = reader_slot::kCount;
constexpr u32 kMixerSlots = ReverbMixer::kInitialiseSlot / 4 + 1;
// Both tables are made mixer-sized: the control's reader slots come first.
static_assert(kControlSlots <= kMixerSlots);
std::array<be<u32>, kMixerSlots> TableSlots(bool mixer) {
  std::array<be<u32>, kMixerSlots> slots{};
  auto put = [&slots](u32 slot, u32 address) { slots[slot / 4] = address; };
  put(reader_slot::kDestruct, mixer ? orv::addr::kReverbMixerDestroy : orv::addr::kReverbControlAnswerZero);
  put(reader_slot::kElementStart, orv::addr::kReverbControlElementStart);
  put(reader_slot::kNotify3, orv::addr::kReverbControlAnswerZero);
  put(reader_slot::kElementEnd, orv::addr::kReverbControlElementEnd);
  put(reader_slot::kNotify0, orv::addr::kReverbControlAnswerZero);
  put(reader_slot::kNotify1, orv::addr::kReverbControlAnswerZero);
  put(reader_slot::kAttributeName, 0x823E33E0);  // the reader's own: the name becomes the current child
  put(reader_slot::kAttributeValue, orv::addr::kReverbControlAttributeValue);
  if (mixer) {
    put(ReverbMixer::kUpdateSlot, orv::addr::kReverbMixerUpdate);
    put(ReverbMixer::kRefreshSlot, orv::addr::kReverbMixerAnswerZero);
    put(ReverbMixer::kInitialiseSlot, orv::addr::kReverbMixerInitialise);
  }
  return slots;
}
const GuestGlobal<std::array<be<u32>, kMixerSlots>> g_control_table("ReverbControl class table", TableSlots(false));
const GuestGlobal<std::array<be<u32>, kMixerSlots>> g_mixer_table("ReverbMixer class table", TableSlots(true));

template <size_t N>
std::array<char, N + 1> Terminated(std::string_view text) {
  std::array<char, N + 1> out{};
  std::memcpy(out.data(), text.data(), N);
  return out;
}
const GuestGlobal<std::array<char, reverb_text::kPresetFile.size() + 1>> g_preset_file(
    "ReverbPresetFile", Terminated<reverb_text::kPresetFile.size()>(reverb_text::kPresetFile));

u32 DeviceChannels(u32 service) { return service == 0u ? 0u : SoundService::GetOutputChannelCount(service); }
u32 DeviceRate(u32 service) { return service == 0u ? 0u : SoundService::GetOutputSampleRate(service); }

void SetVoiceLevel(u32 mixer, u32 voice, f32 level) {
  u32 channels = DeviceChannels(M(mixer).service);
  if (channels > ReverbMixer::kMaxChannels) {
    channels = ReverbMixer::kMaxChannels;
  }
  GuestStackFrame frame(4 * ReverbMixer::kMaxChannels);
  for (u32 i = 0; i < ReverbMixer::kMaxChannels; ++i) {
    Store<f32>(frame.address() + 4 * i, level);
  }
  if (voice != 0u) {
    GuestVirtualCall<s32>(voice, ae::voice_slot::kSetChannelVolumes, channels, frame.address(), 0u);
  }
}

}  // namespace

void SetDefaultReverbParameters(u32 block) {
  ReverbParameters& p = *Translate<ReverbParameters>(block);
  const f32 zero = Zero();
  const f32 hundred = Load<f32>(kFrameworkMaximumDistance);
  p.wetDryMix = hundred;
  p.reflectionsDelay = 5;
  p.reverbDelay = 5;
  p.rearDelay = 5;
  p.positionLeft = 6;
  p.positionRight = 6;
  p.positionMatrixLeft = 27;
  p.positionMatrixRight = 27;
  p.earlyDiffusion = 8;
  p.lateDiffusion = 8;
  p.lowEqGain = 8;
  p.lowEqCutoff = 4;
  p.highEqGain = 8;
  p.highEqCutoff = 4;
  p.roomFilterFrequency = kDefaultRoomFilterFrequency;
  p.roomFilterMain = zero;
  p.roomFilterHighFrequency = zero;
  p.reflectionsGain = zero;
  p.reverbGain = zero;
  p.decayTime = Load<f32>(kFrameworkUnit);
  p.density = hundred;
  p.roomSize = hundred;
}

u32 ReverbMixerClassTable() { return g_mixer_table.address(); }

void ReverbControl::Construct(u32 control) {
  DefinitionReader::Construct(control);
  ReverbControl& c = C(control);
  c.fadeCount = 0;
  c.currentMainLevels = 0;
  c.currentReverbLevels = 0;
  c.targetMainLevels = 0;
  c.targetReverbLevels = 0;
  c.levelsDirty = 1;
  c.fadeRateA = kReverbFadeRate;
  c.fadeRateB = kReverbFadeRate;
  c.debugReport = 0;
  c.reverbMuted = 0;
  c.presetCount = 0;
  c.currentPreset = 0;
  c.reader.classTable = g_control_table.address();
}

void ReverbControl::Destruct(u32 control) { DefinitionReader::Destruct(control); }

u32 ReverbControl::OnElementStart(u32 control, u32 name) {
  ReverbControl& c = C(control);
  if (GuestText(name) == reverb_text::kPresetElement && c.presetCount < kMaxPresets) {
    ReverbPreset& p = c.presets[u32{c.presetCount}];
    p.identifier = 0;
    p.entryCount = 0;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kReverbControlElementStart, ReverbControl::OnElementStart);

u32 ReverbControl::OnAttributeValue(u32 control, u32 value) {
  ReverbControl& c = C(control);
  if (c.presetCount >= kMaxPresets) {
    return 0;
  }
  ReverbPreset& p = c.presets[u32{c.presetCount}];
  const DefinitionReader& r = c.reader;
  if (r.IsCurrentElementAndChild(reverb_text::kPresetElement, reverb_text::kNameAttribute)) {
    p.identifier = HashText(value);
    return 0;
  }
  // Entry 24 would be the count word: later values are dropped.
  if (p.entryCount >= ReverbPreset::kMaxEntries) {
    return 0;
  }
  ReverbPresetEntry& e = p.entries[u32{p.entryCount}];
  if (r.IsCurrentElementAndChild(reverb_text::kParameterElement, reverb_text::kNameAttribute)) {
    e.nameHash = HashText(value);
  } else if (r.IsCurrentElementAndChild(reverb_text::kParameterElement, reverb_text::kValueAttribute)) {
    e.value = static_cast<f32>(std::atof(GuestText(value).c_str()));
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kReverbControlAttributeValue, ReverbControl::OnAttributeValue);

u32 ReverbControl::OnElementEnd(u32 control, u32 /*data*/) {
  ReverbControl& c = C(control);
  const DefinitionReader& r = c.reader;
  if (r.IsCurrentElement(reverb_text::kParameterElement)) {
    if (c.presetCount < kMaxPresets) {
      ReverbPreset& p = c.presets[u32{c.presetCount}];
      if (p.entryCount < ReverbPreset::kMaxEntries) {
        p.entryCount = p.entryCount + 1;
      }
    }
  } else if (r.IsCurrentElement(reverb_text::kPresetElement) && c.presetCount < kMaxPresets) {
    c.presetCount = c.presetCount + 1;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kReverbControlElementEnd, ReverbControl::OnElementEnd);

u32 ReverbControl::LoadPresets(u32 control) {
  GuestStackFrame record(sizeof(AsyncFile));
  const u32 file = record.address();
  AsyncFile::Setup(file);
  if (AssetRef::ResolveByName(file, g_preset_file.address(), 0) != 0) {
    return 1;
  }
  const s32 size = static_cast<s32>(u32{AsyncFile::At(file).fileSize});
  if (size <= 0) {
    AsyncFile::Close(file);
    return 1;
  }
  const u32 length = (static_cast<u32>(size) + 4) & ~3u;
  const u32 buffer = AllocateLoadBuffer(length, 4);
  if (buffer == 0u) {
    AsyncFile::Close(file);
    return 1;
  }
  GuestStackFrame count(4);
  Store<u32>(count.address(), 0);
  if (AsyncFile::Read(file, buffer, length, count.address(), 0) != 0) {
    AsyncFile::Close(file);
    FreeLoadBuffer(buffer);
    return 1;
  }
  AsyncFile::Close(file);
  const u32 answer = DefinitionReader::Parse(control, buffer, Load<u32>(count.address()));
  FreeLoadBuffer(buffer);
  return answer;
}

u32 ReverbControl::SelectPreset(u32 control, u32 identifier) {
  ReverbControl& c = C(control);
  for (u32 i = 0; i < c.presetCount && i < kMaxPresets; ++i) {
    if (c.presets[i].identifier == identifier) {
      c.currentPreset = tol::memory::HostToGuest(&c.presets[i]);
      return 0;
    }
  }
  return 1;
}

u32 ReverbControl::GetPresetValue(u32 control, u32 name_hash, u32 out) {
  const u32 current = C(control).currentPreset;
  if (current == 0u) {
    return 1;
  }
  const ReverbPreset& p = *Translate<ReverbPreset>(current);
  for (u32 i = 0; i < p.entryCount && i < ReverbPreset::kMaxEntries; ++i) {
    if (p.entries[i].nameHash == name_hash) {
      Store<f32>(out, f32{p.entries[i].value});
      return 0;
    }
  }
  return 1;
}

u32 ReverbControl::ReadReverbParameters(u32 control, u32 block, u32 preset) {
  if (SelectPreset(control, preset) != 0) {
    return 1;
  }
  const auto& hashes = ParameterHashes();
  GuestStackFrame value(4);
  bool all_found = true;
  for (u32 i = 0; i < 13; ++i) {
    const IntegerField& f = kIntegerFields[i];
    Store<f32>(value.address(), Zero());
    all_found = GetPresetValue(control, hashes[i], value.address()) == 0 && all_found;
    const s64 whole = TruncateToS64(Load<f32>(value.address()));
    u32 v = f.width == 4 ? static_cast<u32>(whole) : static_cast<u32>(whole) & 0xFFu;
    if (v > f.largest) {
      v = f.largest;
    }
    if (f.width == 4) {
      Store<u32>(block + f.offset, v);
    } else {
      Store<u8>(block + f.offset, static_cast<u8>(v));
    }
  }
  for (u32 i = 0; i < 9; ++i) {
    const FloatField& f = kFloatFields[i];
    Store<f32>(value.address(), Load<f32>(block + f.offset));
    all_found = GetPresetValue(control, hashes[13 + i], value.address()) == 0 && all_found;
    f32 v = Load<f32>(value.address());
    if (v < f.lowest) {
      v = f.lowest;
    } else if (v > f.highest) {
      v = f.highest;
    }
    Store<f32>(block + f.offset, v);
  }
  return all_found ? 0 : 2;
}

u32 ReverbControl::SetLevelTarget(u32 control, u8 reverb, f32 level) {
  ReverbControl& c = C(control);
  if (std::isnan(level) || level < 0.0f) {
    level = Zero();
  }
  const u32 target = reverb != 0 ? u32{c.targetReverbLevels} : u32{c.targetMainLevels};
  if (target != 0u && c.fadeCount != 0u) {
    Store<f32>(target, level);
  }
  c.levelsDirty = 1;
  return 0;
}

u32 ReverbControl::MuteReverb(u32 control) {
  ReverbControl& c = C(control);
  if (c.reverbMuted == 0) {
    c.reverbMuted = 1;
    c.levelsDirty = 1;
  }
  return 0;
}

u32 ReverbControl::Unmute(u32 control) {
  ReverbControl& c = C(control);
  if (c.reverbMuted == 1) {
    c.reverbMuted = 0;
    c.levelsDirty = 1;
  }
  return 0;
}

u32 ReverbControl::AnswerZero(u32 /*control*/) { return 0; }

u32 ReverbMixer::Construct(u32 memory, u32 service) {
  ReverbControl::Construct(memory);
  ReverbMixer& m = M(memory);
  m.service = service;
  m.control.reader.classTable = g_mixer_table.address();
  const f32 zero = Zero();
  for (u32 i = 0; i < 2; ++i) {
    m.reverbLevels[i] = zero;
    m.mainLevels[i] = zero;
    m.reverbTargets[i] = zero;
    m.mainTargets[i] = zero;
    m.reverbEffects[i] = 0;
    m.reverbVoices[i] = 0;
  }
  m.mainVoice = 0;
  m.control.fadeCount = 2;
  m.control.currentMainLevels = memory + offsetof(ReverbMixer, mainLevels);
  m.control.currentReverbLevels = memory + offsetof(ReverbMixer, reverbLevels);
  m.control.targetMainLevels = memory + offsetof(ReverbMixer, mainTargets);
  m.control.targetReverbLevels = memory + offsetof(ReverbMixer, reverbTargets);
  return memory;
}

u32 ReverbMixer::Initialise(u32 mixer) {
  const u32 service = M(mixer).service;
  const u32 engine = service == 0u ? 0u : u32{Translate<SoundService>(service)->engine};
  const u32 channels = DeviceChannels(service);
  const u32 rate = DeviceRate(service);
  if (engine == 0u) {
    return 1;
  }
  if (GuestVirtualCall<s32>(engine, ae::engine_slot::kCreateSubmixVoice, mixer + offsetof(ReverbMixer, mainVoice),
                            channels, rate, 0u, 0u, 0u, 0u) != 0) {
    return 1;
  }
  GuestStackFrame block(sizeof(ReverbParameters));
  SetDefaultReverbParameters(block.address());
  if (ReverbControl::LoadPresets(mixer) == 0) {
    const u32 preset = NameId(reverb_text::kDefaultPreset.substr(0, 7));
    ReverbControl::ReadReverbParameters(mixer, block.address(), preset);
  }
  GuestStackFrame chain(sizeof(ae::EffectChain) + sizeof(ae::EffectDescriptor));
  for (u32 i = 0; i < 2; ++i) {
    const u32 effect_word = mixer + offsetof(ReverbMixer, reverbEffects) + 4 * i;
    if (ae::AudioEngineCreateReverb(effect_word, 0) != 0) {
      return 1;
    }
    auto& c = *Translate<ae::EffectChain>(chain.address());
    auto& d = *Translate<ae::EffectDescriptor>(chain.address() + sizeof(ae::EffectChain));
    c.count = 1;
    c.effects = chain.address() + sizeof(ae::EffectChain);
    d.effect = Load<u32>(effect_word);
    d.initialState = 1;
    d.outputChannels = channels;
    const u32 voice_word = mixer + offsetof(ReverbMixer, reverbVoices) + 4 * i;
    if (GuestVirtualCall<s32>(engine, ae::engine_slot::kCreateSubmixVoice, voice_word, kReverbInputChannels, rate, 0u,
                              0u, 0u, chain.address()) != 0) {
      return 1;
    }
    const u32 voice = Load<u32>(voice_word);
    if (GuestVirtualCall<s32>(voice, ae::voice_slot::kSetEffectParameters, 0u, block.address(),
                              u32{sizeof(ReverbParameters)}, 0u) != 0) {
      return 1;
    }
    if (GuestVirtualCall<s32>(voice, ae::voice_slot::kEnableEffect, 0u, 0u) != 0) {
      return 1;
    }
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kReverbMixerInitialise, ReverbMixer::Initialise);

void ReverbMixer::Destruct(u32 mixer) {
  ReverbMixer& m = M(mixer);
  m.control.reader.classTable = g_mixer_table.address();
  for (u32 i = 0; i < 2; ++i) {
    if (const u32 voice = M(mixer).reverbVoices[i]; voice != 0u) {
      GuestVirtualCall<u32>(voice, ae::voice_slot::kDestroy);
    }
    if (const u32 effect = M(mixer).reverbEffects[i]; effect != 0u) {
      GuestVirtualCall<u32>(effect, ae::effect_slot::kRelease);
    }
  }
  if (const u32 voice = M(mixer).mainVoice; voice != 0u) {
    GuestVirtualCall<u32>(voice, ae::voice_slot::kDestroy);
  }
  ReverbControl::Destruct(mixer);
}

u32 ReverbMixer::Destroy(u32 mixer, u32 flags) { return DeletingDestructor<&Destruct>(mixer, flags); }
GUEST_FUNCTION(orv::addr::kReverbMixerDestroy, ReverbMixer::Destroy);

void ReverbMixer::SetMainVoiceLevel(u32 mixer, f32 level) { SetVoiceLevel(mixer, M(mixer).mainVoice, level); }

void ReverbMixer::SetReverbVoiceLevel(u32 mixer, u32 index, f32 level) {
  if (index < 2) {
    SetVoiceLevel(mixer, M(mixer).reverbVoices[index], level);
  }
}

void ReverbMixer::FadeStep(u32 mixer, u32 elapsed) {
  ReverbControl& c = M(mixer).control;
  const f32 k_rise = f32{c.fadeRateA} * static_cast<f32>(elapsed);
  const f32 k_fall = f32{c.fadeRateB} * static_cast<f32>(elapsed);
  auto move = [](u32 level_word, u32 target_word, f32 k) {
    const f32 level = Load<f32>(level_word);
    const f32 target = Load<f32>(target_word);
    f32 next = level + (target - level) * k;
    if ((level > target && next <= target) || (level < target && next >= target)) {
      next = target;
    }
    Store<f32>(level_word, next);
  };
  for (u32 i = 0; i < c.fadeCount; ++i) {
    const u32 level_b = c.currentMainLevels + 4 * i;
    const u32 level_a = c.currentReverbLevels + 4 * i;
    const u32 target_b = c.targetMainLevels + 4 * i;
    const u32 target_a = c.targetReverbLevels + 4 * i;
    const bool falling = Load<f32>(level_b) > Load<f32>(target_b) || Load<f32>(level_a) > Load<f32>(target_a);
    const f32 k = falling ? k_fall : k_rise;
    move(level_b, target_b, k);
    move(level_a, target_a, k);
    if (c.reverbMuted != 0) {
      Store<f32>(level_a, 0.0f);
    }
  }
  c.levelsDirty = 0;
}

u32 ReverbMixer::Update(u32 mixer, u32 elapsed) {
  ReverbControl& c = M(mixer).control;
  if (c.levelsDirty == 0) {
    return 0;
  }
  FadeStep(mixer, elapsed);
  SetMainVoiceLevel(mixer, Load<f32>(c.currentMainLevels));
  for (u32 i = 0; i < 2; ++i) {
    SetReverbVoiceLevel(mixer, i, Load<f32>(c.currentReverbLevels + 4 * i));
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kReverbMixerUpdate, ReverbMixer::Update);

void ReverbMixer::Pause(u32 mixer) { ReverbControl::MuteReverb(mixer); }
void ReverbMixer::Resume(u32 mixer) { ReverbControl::Unmute(mixer); }

u32 MixTable::ResetEntry(u32 entries, u32 count, u32 id) {
  for (u32 i = 0; i < count; ++i) {
    MixTableEntry& e = *Translate<MixTableEntry>(entries + i * sizeof(MixTableEntry));
    if (e.id == id) {
      e.link = -1;
      e.a = 0;
      e.b = 0;
      return 0;
    }
  }
  return 1;
}
