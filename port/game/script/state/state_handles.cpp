/*
 * Plays one-shot state sounds over a main sound by moving stored levels a step per frame.
 * PlayStateHandle only stores the handle, resets the levels and enters ducking; GameState::Step
 * later starts the sound once the main level is down, polls until it ends and fades back to the
 * option targets. The functions share the StateHandles block, the GameClock and a fade-step word,
 * which live at fixed guest addresses. The fade step is written when a state sound is accepted or
 * a main sound starts, so Step works with whatever value was stored last. The table pickers at the
 * end choose the handle that PlayStateHandle receives.
 */
#include "port/game/script/state/state_handles.h"

#include "port/game/core/maths/numeric_conversions.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/random/random.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_framework.h"

namespace {

const GuestGlobal<StateHandles> g_state_handles(StateHandles::kAddress);
const GuestGlobal<GameClock> g_game_clock(GameClock::kAddress);

f32 ImageFloat(u32 address) { return Load<f32>(address); }
be<f32>& FadeStep() { return *Translate<be<f32>>(state_sound::kFadeStep); }

// An option byte as a fade target.
f32 OptionTarget(u8 level) { return static_cast<f32>(level) * ImageFloat(state_sound::kOptionScale); }

// Leaves the slot as it was: callers clear or overwrite it afterwards, and must do so only after
// this call, which reads the old handle from it.
void Stop(be<u32>& slot) {
  if (slot != kNoHandle) {
    HandleObject::CallSlot64(slot);
  }
}

void SetFadeStepFromSettings() {
  // A rate of 0.5 and a factor of 0.5 give 0.25 per frame. The rate is sampled here, so a later
  // change to it does not alter a fade that is already running.
  FadeStep() = Load<f32>(state_sound::kFadeRateSetting) * ImageFloat(state_sound::kFadeFactor);
}

// Only the low byte is the answer: 0x100 counts as not playing.
bool StillPlays(u32 handle) { return (HandleObject::CallSlot120(handle) & 0xFF) != 0; }

}  // namespace

StateHandles& GetStateHandles() { return *g_state_handles; }
GameClock& GetGameClock() { return *g_game_clock; }

// ---------------------------------------------------------------------------
// The clock

// guest 0x824A1230
void GameClock::Start() {
  GameClock& clock = GetGameClock();
  clock.elapsed = 0;
  // A setting of 40 with a factor of 1.5 gives 60 frames.
  const f32 length =
      static_cast<f32>(Load<u32>(state_sound::kClockLengthSetting)) * ImageFloat(state_sound::kClockFactor);
  const u32 frames = TruncateToU32(length);
  clock.lastDuration = frames;
  clock.duration = frames;
}
GUEST_FUNCTION(0x824A1230, GameClock::Start);

// guest 0x824A11A0
u32 GameClock::HasElapsed(u32 mode) {
  const GameClock& clock = GetGameClock();
  const u32 elapsed = clock.elapsed;
  const u32 duration = clock.duration;
  if ((mode & 0xFF) == 1) {
    u32 remaining = duration - elapsed;
    // Past the end the unsigned subtraction wraps: 60 - 70 is 0xFFFFFFF6, negative when read as
    // signed, so nothing remains. Without this the fraction would be huge instead of 0.
    if (static_cast<s32>(remaining) < 0) {
      remaining = 0;
    }
    // With 60 frames and a threshold of 0.5, elapsed 10 leaves 50/60 = 0.83 and answers 1, while
    // elapsed 40 leaves 0.33 and goes on to the plain test. A duration of 0 with nothing remaining
    // gives 0/0, a NaN that fails the comparison, and the plain test then answers 1.
    const f32 fraction = static_cast<f32>(remaining) / static_cast<f32>(duration);
    if (fraction > ImageFloat(state_sound::kEarlyThreshold)) {
      return 1;
    }
  }
  return elapsed >= duration ? 1u : 0u;
}
GUEST_FUNCTION(0x824A11A0, GameClock::HasElapsed);

// ---------------------------------------------------------------------------
// The step

// guest 0x824A1770
void GameState::Step() {
  StateHandles& h = GetStateHandles();
  GameClock& clock = GetGameClock();
  // Counted ahead of the switch, so the clock advances in whatever state the fade is; it wraps at
  // 2^32.
  clock.elapsed = clock.elapsed + 1;

  const f32 step = FadeStep();
  switch (static_cast<FadeState>(h.fadeState.value())) {
    case FadeState::kDucking: {
      const Options& options = GetOptionBlock();
      const f32 target_active = OptionTarget(options.levels[0]);
      const f32 target_main = OptionTarget(options.levels[1]);
      const f32 duck = h.duckLevel;
      // The lower of duck level and option target, so ducking does not aim above a quiet option
      // setting.
      const f32 low_active = duck < target_active ? duck : target_active;
      const f32 low_main = duck < target_main ? duck : target_main;
      const f32 active = h.activeLevel - step;
      // From 1.0 with a step of 0.25 and a low of 0.25 this runs 0.75, 0.5, 0.25. A level already
      // below the low is raised to it at once.
      h.activeLevel = active > low_active ? active : low_active;
      const f32 main = h.mainLevel - step;
      h.mainLevel = main;
      // The main level alone ends the state. An active level still above its low stays where it is
      // while the state sound is awaited.
      if (main > low_main) {
        break;
      }
      h.mainLevel = low_main;
      h.fadeState = static_cast<u32>(FadeState::kWaitingForStateSound);
      // The accepted sound starts here, on the frame the main level arrives. The next step is the
      // first to ask whether it still plays.
      HandleObject::SetActive(h.stateHandle, 1);
      break;
    }
    case FadeState::kFadingIn: {
      const Options& options = GetOptionBlock();
      const f32 target_active = OptionTarget(options.levels[0]);
      const f32 target_main = OptionTarget(options.levels[1]);
      const f32 active = h.activeLevel + step;
      // An active level above its target drops to it in a single frame: 0.9 with a target of 0.5
      // becomes 0.5.
      h.activeLevel = target_active > active ? active : target_active;
      const f32 main = h.mainLevel + step;
      h.mainLevel = main;
      // Reaching the target exactly also ends the fade. With a step of 0 a main level below its
      // target never gets there.
      if (target_main > main) {
        break;
      }
      h.mainLevel = target_main;
      h.fadeState = static_cast<u32>(FadeState::kIdle);
      break;
    }
    case FadeState::kWaitingForStateSound:
      // This frame changes only the state; the levels begin to rise on the next one. Clearing the
      // handle also keeps the ended sound out of the level calls below.
      if (!StillPlays(h.stateHandle)) {
        h.fadeState = static_cast<u32>(FadeState::kFadingIn);
        h.stateHandle = kNoHandle;
      }
      break;
    case FadeState::kFadingOut: {
      const f32 floor = ImageFloat(state_sound::kFloorLevel);
      const f32 main = h.mainLevel - step;
      h.mainLevel = main;
      if (main > floor) {
        break;
      }
      h.mainLevel = floor;
      h.fadeState = static_cast<u32>(FadeState::kStopped);
      // The state handle is not in this list, so a state sound keeps playing and keeps receiving
      // its level after the others stop.
      for (be<u32>* slot : {&h.mainHandle, &h.secondHandle, &h.activeHandle}) {
        Stop(*slot);
        *slot = kNoHandle;
      }
      break;
    }
    default:
      break;
  }

  // The floor below overrides this published copy only. mainLevel goes on fading underneath and is
  // heard again from where it has got to.
  h.publishedMainLevel = h.mainLevel.value();
  // Mended: without a registry the query cannot be asked; its absence counts
  // as the answer 0, which keeps the main sounds at the floor.
  const u32 registry = ObjectRegistry::Instance();
  const u32 heard = registry != 0 ? GuestVirtualCall<u32>(registry, state_sound::kRegistryLevelQuerySlot) : 0u;
  f32 level = h.publishedMainLevel;
  if ((heard & 0xFF) == 0) {
    level = ImageFloat(state_sound::kFloorLevel);
    h.publishedMainLevel = level;
  }
  const u32 main_code = GainToAttenuationU16(level * h.mainGain);
  // Tested after the switch, so a sound stopped in this same frame gets no level call.
  if (h.mainHandle != kNoHandle) {
    HandleObject::CallSlot28(h.mainHandle, main_code);
  }
  if (h.stateHandle != kNoHandle) {
    HandleObject::CallSlot28(h.stateHandle, GainToAttenuationU16(h.stateLevel * h.stateGain));
  }
  if (h.secondHandle != kNoHandle) {
    HandleObject::CallSlot28(h.secondHandle, main_code);
  }
  if (h.activeHandle != kNoHandle) {
    HandleObject::CallSlot28(h.activeHandle, GainToAttenuationU16(h.activeLevel));
  }
}
GUEST_FUNCTION(0x824A1770, GameState::Step);

// ---------------------------------------------------------------------------
// The handle operations

// guest 0x824A1330
void PlayStateHandle(u32 handle) {
  // Without a system object there is no language to ask, which counts as
  // one the state sounds are not made for.
  const u32 system = GetSystemServices();
  if (system == 0) {
    return;
  }
  u32 language = GuestVirtualCall<u32>(system, system_slot::kGetLanguageId);
  // A first answer other than the region 0xFF identifier is discarded and the language asked
  // again; the second answer decides.
  if (language != state_sound::kEnglishRegionFF) {
    language = GuestVirtualCall<u32>(system, system_slot::kGetLanguageId);
    if (language != state_sound::kEnglish) {
      return;
    }
  }
  StateHandles& h = GetStateHandles();
  // A stored handle blocks only while it plays. One that no longer plays is replaced, even if the
  // fade has not returned to idle.
  if (h.stateHandle != kNoHandle && StillPlays(h.stateHandle)) {
    return;
  }
  h.stateHandle = handle;
  const f32 start = ImageFloat(state_sound::kStartLevel);
  // Ducking restarts from the start level, even from halfway through a fade-in. The active level
  // keeps its present value.
  h.mainLevel = start;
  h.stateLevel = start;
  h.fadeState = static_cast<u32>(FadeState::kDucking);
  GameClock::Start();
  SetFadeStepFromSettings();
}
GUEST_FUNCTION(0x824A1330, PlayStateHandle);

// guest 0x824A1468
void StartMainHandle(u32 handle) {
  StateHandles& h = GetStateHandles();
  Stop(h.mainHandle);
  // Drops whatever fade was running and also leaves kStopped; the state handle is not touched.
  h.fadeState = static_cast<u32>(FadeState::kIdle);
  const f32 start = ImageFloat(state_sound::kStartLevel);
  h.mainLevel = start;
  h.stateLevel = start;
  HandleObject::SetActive(handle, 1);
  h.mainHandle = handle;
  SetFadeStepFromSettings();
}
GUEST_FUNCTION(0x824A1468, StartMainHandle);

// guest 0x824A1280
void StopStateHandles(u32 now) {
  StateHandles& h = GetStateHandles();
  if ((now & 0xFF) != 0) {
    // Clears the three slots without changing the fade state or the levels.
    for (be<u32>* slot : {&h.mainHandle, &h.secondHandle, &h.activeHandle}) {
      if (*slot != kNoHandle) {
        HandleObject::CallSlot64(*slot);
        *slot = kNoHandle;
      }
    }
    return;
  }
  if (h.fadeState != static_cast<u32>(FadeState::kStopped)) {
    h.fadeState = static_cast<u32>(FadeState::kFadingOut);
  }
}
GUEST_FUNCTION(0x824A1280, StopStateHandles);

// guest 0x824A1538
void EndActiveHandle() {
  StateHandles& h = GetStateHandles();
  if (h.activeHandle != kNoHandle) {
    Stop(h.activeHandle);
    h.activeHandle = kNoHandle;
  }
}
GUEST_FUNCTION(0x824A1538, EndActiveHandle);

// guest 0x824A15A0
void ReplaceActiveHandle(u32 handle) {
  StateHandles& h = GetStateHandles();
  // The old sound must be stopped before the slot is overwritten, or its handle would be lost.
  // kNoHandle is stored like any other value.
  Stop(h.activeHandle);
  h.activeHandle = handle;
  HandleObject::SetActive(handle, 1);
}
GUEST_FUNCTION(0x824A15A0, ReplaceActiveHandle);

// guest 0x824A1620
void ReplaceSecondHandle(u32 handle) {
  StateHandles& h = GetStateHandles();
  Stop(h.secondHandle);
  h.secondHandle = handle;
  HandleObject::SetActive(handle, 1);
}
GUEST_FUNCTION(0x824A1620, ReplaceSecondHandle);

// guest 0x824A1150
u32 IsStateSoundPlaying() {
  const u32 handle = GetStateHandles().stateHandle;
  if (handle == kNoHandle) {
    return 0;
  }
  return StillPlays(handle) ? 1u : 0u;
}
GUEST_FUNCTION(0x824A1150, IsStateSoundPlaying);

// ---------------------------------------------------------------------------
// The tables

// guest 0x824A1120
u32 MatchesKeyOrWildcard(u32 key, u32 entry) {
  const u32 entry_key = Translate<StateSoundEntry>(entry)->key;
  return entry_key == state_sound::kWildcardKey || entry_key == key ? 1u : 0u;
}
GUEST_FUNCTION(0x824A1120, MatchesKeyOrWildcard);

// guest 0x824A16A0
u32 PickRandomMatchingEntry(u32 key, u32 table, u32 count) {
  // Mended: the remainder by a count of 0 has no entry to answer.
  if (count == 0) {
    return kNoHandle;
  }
  u32 draws = 0;
  for (;;) {
    // The remainder is the index: a draw of 40 with a count of 18 gives entry 4, 32 bytes into the
    // table.
    const u32 entry = table + (RandomNext() % count) * sizeof(StateSoundEntry);
    // draws counts redraws from 0, so the 301st draw is taken whether or not it matches.
    if (MatchesKeyOrWildcard(key, entry) != 0 || draws >= state_sound::kMaxRedraws) {
      return Translate<StateSoundEntry>(entry)->handle;
    }
    ++draws;
  }
}
GUEST_FUNCTION(0x824A16A0, PickRandomMatchingEntry);

u32 PickStateSoundA(u32 key) {
  return PickRandomMatchingEntry(key, kStateSoundTableA.address, kStateSoundTableA.count);
}
u32 PickStateSoundB(u32 key) {
  return PickRandomMatchingEntry(key, kStateSoundTableB.address, kStateSoundTableB.count);
}
u32 PickStateSoundC(u32 key) {
  return PickRandomMatchingEntry(key, kStateSoundTableC.address, kStateSoundTableC.count);
}
u32 PickStateSoundD(u32 key) {
  return PickRandomMatchingEntry(key, kStateSoundTableD.address, kStateSoundTableD.count);
}
GUEST_FUNCTION(0x824A1730, PickStateSoundA);
GUEST_FUNCTION(0x824A1740, PickStateSoundB);
GUEST_FUNCTION(0x824A1750, PickStateSoundC);
GUEST_FUNCTION(0x824A1760, PickStateSoundD);

// The pick comes first, so a request that PlayStateHandle then refuses has still advanced the
// random generator. The same holds for B, C and D.
void PlayStateSoundA(u32 key) { PlayStateHandle(PickStateSoundA(key)); }
void PlayStateSoundB(u32 key) { PlayStateHandle(PickStateSoundB(key)); }
void PlayStateSoundC(u32 key) { PlayStateHandle(PickStateSoundC(key)); }
void PlayStateSoundD(u32 key) { PlayStateHandle(PickStateSoundD(key)); }
GUEST_FUNCTION(0x824A1B30, PlayStateSoundA);
GUEST_FUNCTION(0x824A1B60, PlayStateSoundB);
GUEST_FUNCTION(0x824A1B90, PlayStateSoundC);
GUEST_FUNCTION(0x824A1BC0, PlayStateSoundD);
