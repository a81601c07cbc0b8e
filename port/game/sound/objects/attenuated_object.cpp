/*
 * Plays one sound through a voice it borrows, keeping its settings in guest memory between plays.
 * Start works out attenuation, pitch and pan, takes either a memory voice or a stream depending on
 * the data record, attaches the object to its owner, then sends the settings on and starts the
 * voice. Stop undoes this and gives the voice back; it is reached from callers, from Update when
 * the voice has run out, and from the voice's finish callback. A stream that is still busy stays
 * bound, and Update retries the give-back. The field voiceCreated records which kind of voice is
 * held, and reservedByte marks a pending give-back.
 */
#include "port/game/sound/objects/attenuated_object.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "kit/core/guest_globals.h"
#include "kit/core/guest_thread.h"
#include "platform/crt/crt_random.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/voice_base.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/service_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Refers straight into guest memory, so a field read through it after a virtual call shows what
// that call wrote. Values copied into locals do not follow such changes.
AttenuatedObject& A(u32 object) { return *Translate<AttenuatedObject>(object); }
CommonParameters& P(u32 object) { return A(object).owned.common.params; }

// Starts from the base class's slots and replaces just the ones this class overrides, so any slot
// not named here keeps the base behaviour. The finished words are registered under the class
// table's guest address.
struct ClassTable {
  ClassTable() {
    auto slots = OwnedObjectClassSlots();
    // Slot constants are byte offsets and table entries are four bytes wide: offset 8 lands in
    // entry 2.
    auto put = [&slots](u32 slot, u32 address) { slots[slot / 4] = address; };
    put(framework_slot::kDestroy, orv::addr::kAttenuatedObjectDestroy);
    put(framework_slot::kSetAttenuation, orv::addr::kAttenuatedObjectSetAttenuation);
    put(framework_slot::kSetPitch, orv::addr::kAttenuatedObjectSetPitch);
    put(framework_slot::kSetPosition, 0x823E2330);
    put(framework_slot::kSetPan, 0x823E1D60);
    put(framework_slot::kSetOptionA, 0x823E1A30);
    put(framework_slot::kSetDistanceRange, 0x823E1CC0);
    put(owned_object_slot::kSetVoiceFlag, 0x823E1BB8);
    // These literals have to match the addresses given to GUEST_FUNCTION below: 0x823E2690, for
    // example, is where Stop is bound. Changing one side alone would send the virtual call
    // elsewhere.
    put(framework_slot::kUpdate, 0x823E2598);
    put(framework_slot::kStart, 0x823E2770);
    put(framework_slot::kStop, 0x823E2690);
    put(framework_slot::kPause, orv::addr::kAttenuatedObjectPause);
    put(framework_slot::kResume, 0x823E1718);
    put(framework_slot::kGetInstance, 0x823E2E48);
    put(framework_slot::kIsBusy, 0x823E1AC8);
    put(owned_object_slot::kResolveIdentifiers, orv::addr::kAttenuatedObjectResolveIdentifiers);
    put(owned_object_slot::kPrepareImage, orv::addr::kAttenuatedObjectPrepareImage);
    tol::memory::RegisterGlobalInitializer(kAttenuatedObjectClassTable, slots.data(), sizeof(slots));
  }
};
const ClassTable g_class_table;

// Both creation paths make the same call, with the data record and positioning mode as arguments,
// on two different kinds of object.
static_assert(attenuated_slot::kStreamAttachData == voice_class_slot::kCreateSourceVoice);

// rand's share of a float range, every step in single precision.
f32 Draw(f32 lower, f32 upper) {
  const f32 r = static_cast<f32>(crt::rand());
  const f32 span = upper - lower;
  const f32 scaled = r * span;
  return lower + scaled * kRandomScale;
}

// The pan, position and distance calls of a voice's positioning mode.
void Place(u32 voice, u8 mode, f32 pan, u32 object) {
  const CommonParameters& p = P(object);
  // Position and velocity are passed as guest addresses inside the object, not as values, so the
  // object's fields must be current before the call.
  const u32 position = object + offsetof(CommonObject, params.position);
  const u32 velocity = object + offsetof(CommonObject, params.velocity);
  // Mode 0 sends the pan alone, mode 1 the position and distance range, mode 2 both. Any other
  // mode sends nothing.
  if (mode == 0 || mode == 2) {
    GuestVirtualCall<u32>(voice, framework_slot::kSetPan, pan);
  }
  if (mode == 1 || mode == 2) {
    GuestVirtualCall<u32>(voice, framework_slot::kSetPosition, position, velocity);
    GuestVirtualCall<u32>(voice, framework_slot::kSetDistanceRange, f32{p.minimumDistance}, f32{p.maximumDistance});
  }
}

}  // namespace

// The class table and type id are written after the base steps, so they replace whatever those
// steps put there. The settings are then given their defaults.
u32 AttenuatedObject::Construct(u32 object, u32 name, u32 owner) {
  NamedObject::Construct(object, name, owner);
  OwnedObject::InitFields(object);
  A(object).owned.common.base.classTable = kAttenuatedObjectClassTable;
  A(object).owned.common.base.typeNameId = AttenuatedObjectTypeId();
  ResetSettings(object);
  return object;
}
GUEST_FUNCTION(0x823E2D98, AttenuatedObject::Construct);

// Takes an identifier that is already hashed, as GetInstance has one, where Construct takes a
// name.
u32 AttenuatedObject::ConstructById(u32 object, u32 identifier, u32 owner) {
  OwnedObject::Construct(object, identifier, owner);
  A(object).owned.common.base.classTable = kAttenuatedObjectClassTable;
  A(object).owned.common.base.typeNameId = AttenuatedObjectTypeId();
  ResetSettings(object);
  return object;
}

// Clears the voice fields without giving anything back, so it belongs on an object that holds no
// voice. The random ranges get defaults, but randomFlags is 0 and Start therefore ignores them
// until a flag is set.
void AttenuatedObject::ResetSettings(u32 object) {
  AttenuatedObject& a = A(object);
  a.memoryVoice = 0;
  a.streamVoice = 0;
  a.randomFlags = 0;
  a.attenuationLower = 0;
  a.attenuationUpper = kDefaultAttenuationUpper;
  a.pitchLower = Load<f32>(kAttenuatedPitchLower);
  a.pitchUpper = Load<f32>(kAttenuatedPitchUpper);
  a.panLower = Load<f32>(kAttenuatedPanLower);
  a.panUpper = Load<f32>(kFrameworkUnit);
  a.voiceCreated = 0;
  a.reservedByte = 0;
  a.streamStart = 0;
}
GUEST_FUNCTION(0x823E19D0, AttenuatedObject::ResetSettings);

void AttenuatedObject::Destruct(u32 object) {
  // The base teardown runs with this class's table in place.
  A(object).owned.common.base.classTable = kAttenuatedObjectClassTable;
  OwnedObject::Destruct(object);
}
GUEST_FUNCTION(0x823E2320, AttenuatedObject::Destruct);

u32 AttenuatedObject::Destroy(u32 object, u32 flags) { return DeletingDestructor<&Destruct>(object, flags); }
GUEST_FUNCTION(orv::addr::kAttenuatedObjectDestroy, AttenuatedObject::Destroy);

// Answers 0 only when a voice was obtained and its source voice created. An object without an
// owner, or one that already has a memory voice, answers 1 and is left unchanged.
u32 AttenuatedObject::CreateMemoryVoice(u32 object) {
  AttenuatedObject& a = A(object);
  const CommonParameters& p = P(object);
  if (p.owner == 0u || a.memoryVoice != 0u) {
    return 1;
  }
  // The owner writes the new voice through this guest address, straight into the memoryVoice
  // field. It also receives OnVoiceFinished and the object to pass to it, which is how the end of
  // playback finds its way back here.
  const u32 out = object + offsetof(AttenuatedObject, memoryVoice);
  if (GuestVirtualCall<u32>(p.owner, attenuated_slot::kCreateVoice, out, orv::addr::kAttenuatedObjectOnVoiceFinished,
                            object, u32{p.outputId}, u32{std::bit_cast<u32>(s32{p.outputIndex})}) != 0) {
    return 1;
  }
  // Read again after the call, and tested, because an answer of 0 alone does not prove that a
  // voice was stored.
  const u32 voice = A(object).memoryVoice;
  if (voice == 0u) {
    return 1;
  }
  if (GuestVirtualCall<u32>(voice, voice_class_slot::kCreateSourceVoice, u32{P(object).dataRecord},
                            u32{P(object).positioningMode}) != 0) {
    // Back to where it came from: a pool's voice given back without its
    // pool would stay claimed for good.
    GuestVirtualCall<u32>(P(object).owner, attenuated_slot::kDestroyVoice, voice, u32{P(object).outputId});
    A(object).memoryVoice = 0;
    return 1;
  }
  // Set last, so Stop and TestVoiceState treat the voice as usable only once both calls have
  // succeeded.
  A(object).voiceCreated = kMemoryVoiceMade;
  return 0;
}
GUEST_FUNCTION(0x823E18F8, AttenuatedObject::CreateMemoryVoice);

// Finds or makes the numbered copy of a template. The name is built from the master's identifier
// when there is one, so asking a copy for number 7 gives the same object as asking its template.
// Answers 0 when no memory could be had.
u32 AttenuatedObject::GetInstance(u32 object, u32 number) {
  const u32 master = P(object).master;
  const u32 template_id = Translate<NamedObject>(master != 0u ? master : object)->identifier;
  // At most 8 hex digits, the separator, 10 decimal digits and the terminator: 20 bytes.
  // Identifier 0x1234ABCD with number 7 gives "1234ABCD#7".
  char name[32];
  std::snprintf(name, sizeof(name), "%08X#%u", template_id, number);
  const u32 identifier =
      HashNameLookup2Bytes(reinterpret_cast<const u8*>(name), static_cast<u32>(std::strlen(name)), kNameSeed);
  const u32 owner = P(object).owner;
  // An existing instance is returned as it stands; the template's settings are not copied into it
  // again.
  if (const u32 found = ObjectRegistry::FindById(owner, identifier); found != 0u) {
    return found;
  }
  const u32 instance = AllocateFrameworkMemory(sizeof(AttenuatedObject));
  if (instance == 0u) {
    return 0;
  }
  ConstructById(instance, identifier, owner);
  CopySettings(object, instance);
  // Registered after its settings are filled in, so a lookup cannot return a half-built instance.
  ObjectRegistry::InsertSorted(owner, instance);
  return instance;
}
GUEST_FUNCTION(0x823E2E48, AttenuatedObject::GetInstance);

// Answers 1 when it copied and 0 for a null destination, the reverse of the 0-for-success answers
// used by most methods here. The destination must already be constructed, since its class table is
// not written.
u32 AttenuatedObject::CopySettings(u32 source, u32 destination) {
  if (destination == 0u) {
    return 0;
  }
  constexpr u32 kSettings = offsetof(AttenuatedObject, attenuationUpper);
  constexpr u32 kCommonBlock = 84;
  std::memcpy(Translate<u8>(destination + kSettings), Translate<u8>(source + kSettings), 32);
  AttenuatedObject& d = A(destination);
  // Cleared after the block copy, so the copy starts without a voice and without a pending
  // give-back, whatever the block brought over. Two objects holding one voice would both try to
  // release it.
  d.memoryVoice = 0;
  d.streamVoice = 0;
  d.voiceCreated = 0;
  d.reservedByte = 0;
  d.owned.common.base.typeNameId = AttenuatedObjectTypeId();
  for (u32 at : {120u, 124u, 128u}) {
    Store<u32>(destination + at, Load<u32>(source + at));
  }
  // Covers bytes 12 to 95. The first 12 bytes, with the class table word at the front, remain the
  // destination's own.
  std::memcpy(Translate<u8>(destination + 12), Translate<u8>(source + 12), kCommonBlock);
  return 1;
}
GUEST_FUNCTION(0x823E2278, AttenuatedObject::CopySettings);

// The streamed counterpart of CreateMemoryVoice: the stream is borrowed from the owner's registry
// rather than made through a virtual call.
u32 AttenuatedObject::CreateStreamVoice(u32 object) {
  const u32 owner = P(object).owner;
  if (owner == 0u || A(object).streamVoice != 0u) {
    return 1;
  }
  const u32 out = object + offsetof(AttenuatedObject, streamVoice);
  if (ObjectRegistry::AcquireStream(owner, out) != 0) {
    return 1;
  }
  const u32 stream = A(object).streamVoice;
  if (stream == 0u) {
    return 1;
  }
  if (GuestVirtualCall<u32>(stream, attenuated_slot::kStreamAttachData, u32{P(object).dataRecord},
                            u32{P(object).positioningMode}) != 0) {
    // The stream has not been started yet, so it goes back directly instead of through the
    // finishing list that ReleaseStream uses.
    ServiceObject::ReleaseFromStreams(owner, stream);
    A(object).streamVoice = 0;
    return 1;
  }
  A(object).voiceCreated = kStreamVoiceTaken;
  return 0;
}
GUEST_FUNCTION(0x823E2020, AttenuatedObject::CreateStreamVoice);

// Has three outcomes: 0 when the stream was handed over, kStreamBusy when the caller should try
// again later, and 1 when it cannot be given back. In the last two cases the stream stays bound to
// the object.
u32 AttenuatedObject::ReleaseStream(u32 object) {
  const u32 stream = A(object).streamVoice;
  if (stream == 0u) {
    return 1;
  }
  // An answer of 0 is the only one that lets the hand-over go ahead.
  const u32 check = GuestVirtualCall<u32>(stream, attenuated_slot::kStreamTestIdle);
  if (check == kStreamBusy) {
    return kStreamBusy;
  }
  if (check != 0) {
    return 1;
  }
  // A full finishing list would forget the stream unreleased: it stays
  // bound and the give-back is tried again, as for a busy stream.
  const u32 owner = P(object).owner;
  if (owner == 0u) {
    return 1;
  }
  const IndexedList& finishing = Translate<ServiceObject>(owner)->finishing;
  if (finishing.data == 0u || s32{finishing.size} >= s32{finishing.capacity}) {
    return kStreamBusy;
  }
  // From here the owner's finishing list holds the stream, so the object can drop its reference
  // and is free to take another one at the next Start.
  ObjectRegistry::AddToThirdSlotList(owner, stream);
  A(object).streamVoice = 0;
  A(object).voiceCreated = 0;
  return 0;
}
GUEST_FUNCTION(0x823E2448, AttenuatedObject::ReleaseStream);

// Works in two steps: the voice releases itself, then the owner takes it back under the output id
// it was made with. If either fails, both fields keep their values and the next Start uses the
// same voice again.
u32 AttenuatedObject::ReleaseVoice(u32 object) {
  const u32 voice = A(object).memoryVoice;
  if (voice == 0u || GuestVirtualCall<u32>(voice, attenuated_slot::kVoiceRelease) != 0) {
    return 1;
  }
  if (GuestVirtualCall<u32>(P(object).owner, attenuated_slot::kDestroyVoice, voice, u32{P(object).outputId}) != 0) {
    return 1;
  }
  A(object).memoryVoice = 0;
  A(object).voiceCreated = 0;
  return 0;
}
GUEST_FUNCTION(0x823E1860, AttenuatedObject::ReleaseVoice);

// Detaches first; if that fails the voice is not touched. What follows depends on voiceCreated,
// and an object that never obtained a voice is finished after the detach.
u32 AttenuatedObject::Stop(u32 object) {
  if (OwnedObject::Detach(object) != 0) {
    return 1;
  }
  switch (A(object).voiceCreated) {
    case kMemoryVoiceMade: {
      const u32 voice = A(object).memoryVoice;
      if (voice == 0u) {
        return 0;
      }
      if (GuestVirtualCall<u32>(voice, framework_slot::kStop) != 0) {
        return 1;
      }
      // The answer is deliberately not passed on: the voice has already stopped, and one that
      // could not be released simply stays bound for the next Start.
      ReleaseVoice(object);
      return 0;
    }
    case kStreamVoiceTaken: {
      const u32 stream = A(object).streamVoice;
      if (stream == 0u) {
        return 0;
      }
      if (GuestVirtualCall<u32>(stream, framework_slot::kStop) != 0) {
        return 1;
      }
      const u32 answer = ReleaseStream(object);
      if (answer == kStreamBusy) {
        // A busy stream still counts as stopped for the caller. This mark makes Update call
        // ReleaseStream again until it answers 0.
        A(object).reservedByte = 1;
        return 0;
      }
      return answer == 0 ? 0 : 1;
    }
    default:
      return 0;
  }
}
GUEST_FUNCTION(0x823E2690, AttenuatedObject::Stop);

// Undoes Pause. The state goes back to attached before a voice is looked for, so an answer of 1
// here can also mean that the object was resumed but had no voice to tell.
u32 AttenuatedObject::Resume(u32 object) {
  OwnedObject& o = A(object).owned;
  if (o.attachState == OwnedObject::kPaused) {
    o.active = 1;
    o.attachState = OwnedObject::kAttached;
    const u32 voice = A(object).memoryVoice != 0u ? u32{A(object).memoryVoice} : u32{A(object).streamVoice};
    if (voice == 0u) {
      return 1;
    }
    GuestVirtualCall<u32>(voice, framework_slot::kResume);
    return 0;
  }
  // The object itself was not paused, but a held one may still have a stream to set going. The
  // answer stays 1 because no pause was undone.
  if (GuestVirtualCall<u32>(object, framework_slot::kIsHeld) == 1 && A(object).streamVoice != 0u) {
    GuestVirtualCall<u32>(A(object).streamVoice, framework_slot::kResume);
  }
  return 1;
}
GUEST_FUNCTION(0x823E1718, AttenuatedObject::Resume);

// Runs the base update, then watches for a voice that ended by itself. The calls to Stop go
// through the class table, so a derived override is honoured.
u32 AttenuatedObject::Update(u32 object, u32 elapsed) {
  OwnedObject::Update(object, elapsed);
  const u32 voice = A(object).memoryVoice;
  // While attached, a voice state below kStartRequested means the voice is no longer playing or
  // about to play, so the object is stopped to match.
  if (voice != 0u && A(object).owned.attachState == OwnedObject::kAttached &&
      Translate<VoiceBase>(voice)->state < VoiceBase::kStartRequested) {
    if (GuestVirtualCall<u32>(object, framework_slot::kStop) != 0) {
      return 1;
    }
  }
  const u32 stream = A(object).streamVoice;
  if (stream == 0u) {
    return 0;
  }
  // A pending give-back is dealt with before the run word is looked at, so a stream already being
  // returned does not cause a second Stop. The mark stays for any answer but 0.
  if (A(object).reservedByte == 1) {
    if (ReleaseStream(object) == 0) {
      A(object).reservedByte = 0;
    }
    return 0;
  }
  // An attached object is stopped when its stream's run word is 0, 1 or 2; at 3 the stream is
  // running and is left alone.
  if (A(object).owned.attachState == OwnedObject::kAttached &&
      Load<u32>(stream + attenuated_slot::kStreamRunWord) <= 2) {
    return GuestVirtualCall<u32>(object, framework_slot::kStop) != 0 ? 1 : 0;
  }
  return 0;
}
GUEST_FUNCTION(0x823E2598, AttenuatedObject::Update);

// A report about a voice the object no longer holds answers 1 and does nothing. Without the
// comparison, a late report could stop a newer playback.
u32 AttenuatedObject::OnVoiceFinished(u32 object, u32 voice) {
  if (object == 0u || voice == 0u || A(object).memoryVoice != voice) {
    return 1;
  }
  return GuestVirtualCall<u32>(object, framework_slot::kStop);
}
GUEST_FUNCTION(orv::addr::kAttenuatedObjectOnVoiceFinished, AttenuatedObject::OnVoiceFinished);

// Answers 0 when the sound was started and 1 on failure. All values are worked out first, then the
// voice is found, the object attached, the settings sent, and the voice started last so that it
// begins with them in place.
u32 AttenuatedObject::Start(u32 object) {
  const CommonParameters& p = P(object);
  u16 attenuation = static_cast<u16>(u16{p.attenuationA} + u16{p.attenuationB});
  f32 pitch = f32{p.pitchFactorA} * f32{p.pitchFactorB};
  f32 pan = p.pan;
  const AttenuatedObject& a = A(object);
  const u32 flags = a.randomFlags;
  // The random part is added to the fixed sum. With a sum of 100, a range of 0 to 200 and a draw
  // of 16383, 16383 * 200 / 32767 is 99 and the result is 199; a draw of 32767 reaches the upper
  // end. The product fits 32 bits when upper is not below lower.
  if ((flags & kRandomAttenuation) != 0) {
    const u32 r = static_cast<u32>(crt::rand());
    const u32 upper = a.attenuationUpper;
    const u32 lower = a.attenuationLower;
    attenuation = static_cast<u16>(u32{p.attenuationA} + u32{p.attenuationB} + lower + (r * (upper - lower)) / 0x7FFFu);
  }
  // Unlike the attenuation, a random pitch or pan replaces the fixed value. Each enabled flag uses
  // one rand() call in this order, so reordering the blocks changes the sequence of results.
  if ((flags & kRandomPitch) != 0) {
    pitch = Draw(a.pitchLower, a.pitchUpper);
  }
  if ((flags & kRandomPan) != 0) {
    pan = Draw(a.panLower, a.panUpper);
  }
  // Tested after the draws, so a start without a data record has still advanced the random
  // sequence.
  const u32 record = p.dataRecord;
  if (record == 0u) {
    return 1;
  }
  const bool streamed = Translate<WaveData>(record)->streamedFlag == 1;
  if (streamed) {
    // A stream that is still bound is used again; a new one is taken only when there is none.
    if (A(object).streamVoice == 0u && CreateStreamVoice(object) != 0) {
      return 1;
    }
  } else if (A(object).memoryVoice == 0u && A(object).voiceCreated == 0) {
    if (CreateMemoryVoice(object) != 0) {
      return 1;
    }
  }

  OwnedObject& o = A(object).owned;
  // State and attachment are in place before the voice is touched, so the Stop that follows a
  // failed voice start has a complete attachment to undo.
  o.attachState = OwnedObject::kAttached;
  o.active = 1;
  GuestVirtualCall<u32>(p.owner, service_slot::kAttach, object);

  if (streamed) {
    const u32 stream = A(object).streamVoice;
    GuestVirtualCall<u32>(stream, framework_slot::kSetPitch, pitch);
    GuestVirtualCall<u32>(stream, framework_slot::kSetAttenuation, u32{attenuation});
    Translate<CommonObject>(stream)->params.linkedObject = u32{P(object).linkedObject};
    GuestVirtualCall<u32>(stream, framework_slot::kSetOptionB, u32{P(object).optionB});
    Place(stream, P(object).positioningMode, pan, object);
    Store<u8>(stream + attenuated_slot::kStreamLoopByte, A(object).owned.voiceFlag);
    u32 answer = 0;
    if (A(object).streamStart == 0) {
      answer = GuestVirtualCall<u32>(stream, attenuated_slot::kStreamFirstStart);
      A(object).streamStart = 0;
    } else {
      answer = GuestVirtualCall<u32>(stream, framework_slot::kStart, 0u);
    }
    return answer != 0 ? 1 : 0;
  }

  const u32 voice = A(object).memoryVoice;
  if (voice == 0u) {
    return 0;
  }
  GuestVirtualCall<u32>(voice, framework_slot::kSetPitch, pitch);
  GuestVirtualCall<u32>(voice, framework_slot::kSetAttenuation, u32{attenuation});
  CommonParameters& vp = Translate<CommonObject>(voice)->params;
  vp.linkedObject = u32{P(object).linkedObject};
  GuestVirtualCall<u32>(voice, framework_slot::kSetOptionA, u32{P(object).optionA});
  GuestVirtualCall<u32>(voice, framework_slot::kSetOptionB, u32{P(object).optionB});
  vp.pitchBase = Load<f32>(kFrameworkUnit);
  const f32 d = VoiceBase::SquaredListenerDistance(voice);
  // Both fields take the same fresh value, so the voice begins with no difference between its
  // distance and the copy.
  vp.listenerDistance = d;
  vp.listenerDistanceCopy = d;
  const u8 mode = P(object).positioningMode;
  // Happens when a voice is reused after the object's mode changed, say from 0 to 2. The voice is
  // stopped before it takes the new mode, and Place then sends what that mode needs.
  if (vp.positioningMode != mode) {
    GuestVirtualCall<u32>(voice, framework_slot::kStop);
    // The unit pitch base is written once more, after the stop, so that it holds whatever the stop
    // did to the voice's parameters.
    CommonParameters& again = Translate<CommonObject>(voice)->params;
    again.pitchBase = Load<f32>(kFrameworkUnit);
    again.positioningMode = mode;
  }
  Place(voice, mode, pan, object);
  VoiceBase::SetOption(voice, A(object).owned.voiceFlag);
  if (GuestVirtualCall<u32>(voice, framework_slot::kStart, 0u) != 0) {
    // Goes through the object's own Stop, which detaches it and tries to give the voice back, so a
    // failed start does not leave it attached.
    GuestVirtualCall<u32>(object, framework_slot::kStop);
    return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x823E2770, AttenuatedObject::Start);

// Works only on an attached object, so a second Pause answers 1. The state changes before the
// voice is looked up: without a voice the answer is 1, yet the object is paused and Resume will
// accept it.
u32 AttenuatedObject::Pause(u32 object) {
  OwnedObject& o = A(object).owned;
  if (o.attachState != OwnedObject::kAttached) {
    return 1;
  }
  o.active = 0;
  o.attachState = OwnedObject::kPaused;
  const u32 voice = A(object).memoryVoice != 0u ? u32{A(object).memoryVoice} : u32{A(object).streamVoice};
  if (voice == 0u) {
    return 1;
  }
  GuestVirtualCall<u32>(voice, framework_slot::kPause);
  return 0;
}
GUEST_FUNCTION(orv::addr::kAttenuatedObjectPause, AttenuatedObject::Pause);

// Only records the mode. A memory voice made for another mode is not changed here: the answer 1
// says it differs, and the next Start brings it into line.
u32 AttenuatedObject::SetPositioningMode(u32 object, u8 mode) {
  CommonParameters& p = P(object);
  p.positioningMode = mode;
  p.pitchBase = Load<f32>(kFrameworkUnit);
  const u32 voice = A(object).memoryVoice;
  if (voice == 0u) {
    return 0;
  }
  return Translate<CommonObject>(voice)->params.positioningMode != mode ? 1 : 0;
}
GUEST_FUNCTION(orv::addr::kAttenuatedObjectSetPositioningMode, AttenuatedObject::SetPositioningMode);

// Sets the first of two attenuation parts and sends their sum to whichever voices exist. With
// attenuationB at 300, a value of 200 sends 500. The sum is sent even if the value did not change;
// only the changed mark depends on that.
u32 AttenuatedObject::SetAttenuation(u32 object, u16 value) {
  CommonParameters& p = P(object);
  if (u16{p.attenuationA} != value) {
    p.attenuationA = value;
    p.attenuationChanged = 1;
  }
  const u32 sum = static_cast<u16>(u16{p.attenuationA} + u16{p.attenuationB});
  // The stream comes first, and if it refuses, the memory voice is not told.
  if (A(object).streamVoice != 0u &&
      GuestVirtualCall<u32>(A(object).streamVoice, framework_slot::kSetAttenuation, sum) != 0) {
    return 1;
  }
  if (A(object).memoryVoice == 0u) {
    return 0;
  }
  return GuestVirtualCall<u32>(A(object).memoryVoice, framework_slot::kSetAttenuation, sum) != 0 ? 1 : 0;
}
GUEST_FUNCTION(orv::addr::kAttenuatedObjectSetAttenuation, AttenuatedObject::SetAttenuation);

u32 AttenuatedObject::SetPitch(u32 object, f32 value) {
  CommonParameters& p = P(object);
  // A value equal to the kFrameworkZero constant is accepted; one below it leaves the stored
  // factor and the changed mark as they were.
  if (!(value < Load<f32>(kFrameworkZero))) {
    p.pitchFactorA = value;
    p.pitchChanged = 1;
  }
  if (A(object).streamVoice != 0u) {
    const u32 answer = GuestVirtualCall<u32>(A(object).streamVoice, framework_slot::kSetPitch, value);
    // The voice's own answer is handed on unchanged, where SetAttenuation reduces it to 0 or 1.
    if (answer != 0) {
      return answer;
    }
  }
  if (A(object).memoryVoice == 0u) {
    return 0;
  }
  return GuestVirtualCall<u32>(A(object).memoryVoice, framework_slot::kSetPitch, value);
}
GUEST_FUNCTION(orv::addr::kAttenuatedObjectSetPitch, AttenuatedObject::SetPitch);

// Only a run word of exactly 2, the stopped state, counts as done. Without a stream the answer is
// 0.
u32 AttenuatedObject::IsStreamDone(u32 object) {
  const u32 stream = A(object).streamVoice;
  return stream != 0u && Load<u32>(stream + attenuated_slot::kStreamRunWord) == 2 ? 1 : 0;
}
GUEST_FUNCTION(orv::addr::kAttenuatedObjectIsStreamDone, AttenuatedObject::IsStreamDone);

// Fills the class's kIsBusy slot. The order of the tests matters: an active object is busy
// whatever its voice does, and the voice is consulted only for an attached, inactive object whose
// timeFlag is not 1.
u32 AttenuatedObject::TestVoiceState(u32 object) {
  const AttenuatedObject& a = A(object);
  if (a.owned.active == 1) {
    return 1;
  }
  if (a.voiceCreated == 0) {
    return 0;
  }
  // A paused object that holds a voice is caught here: Pause cleared active but left the state at
  // kPaused, so it still counts as busy.
  if (a.owned.attachState != OwnedObject::kAttached || a.owned.timeFlag == 1) {
    return 1;
  }
  if (a.voiceCreated == kMemoryVoiceMade) {
    const u32 voice = a.memoryVoice;
    return voice != 0u && Load<u8>(voice + offsetof(VoiceBase, state)) > VoiceBase::kStopped ? 1 : 0;
  }
  if (a.voiceCreated == kStreamVoiceTaken) {
    const u32 stream = a.streamVoice;
    if (stream == 0u) {
      return 0;
    }
    // Running from state 3 to 9; new, ready, stopped and finished (10) are not.
    const u32 state = Load<u32>(stream + attenuated_slot::kStreamRunWord);
    // Run word 2 gives 0, 3 and 9 give 1, 10 gives 0, and 11 or more gives 1 again, so an unlisted
    // high state counts as running.
    return state > 10 || (state >= 3 && state <= 9) ? 1 : 0;
  }
  return 1;
}
GUEST_FUNCTION(0x823E1AC8, AttenuatedObject::TestVoiceState);

// Note the argument order, upper before lower. The range takes effect at the next Start, and only
// if kRandomAttenuation is set.
u32 AttenuatedObject::SetAttenuationRange(u32 object, u16 upper, u16 lower) {
  A(object).attenuationUpper = upper;
  A(object).attenuationLower = lower;
  return 0;
}
GUEST_FUNCTION(orv::addr::kAttenuatedObjectSetAttenuationRange, AttenuatedObject::SetAttenuationRange);

// The base resolves its identifiers first and its answer is returned. The voice fields are then
// zeroed, because an address carried in the object's bytes does not stand for a voice it holds;
// nothing is released, so this must not run on an object that is playing.
u32 AttenuatedObject::ResolveIdentifiers(u32 object, u32 context, u32 registry) {
  const u32 answer = OwnedObject::ResolveIdentifiers(object, context, registry);
  AttenuatedObject& a = A(object);
  a.memoryVoice = 0;
  a.streamVoice = 0;
  a.voiceCreated = 0;
  a.reservedByte = 0;
  a.streamStart = 0;
  return answer;
}
GUEST_FUNCTION(orv::addr::kAttenuatedObjectResolveIdentifiers, AttenuatedObject::ResolveIdentifiers);

void AttenuatedObject::PrepareImage(u32 object, u32 context, u8 swap) {
  OwnedObject::PrepareImage(object, context, swap);
  // Reversing the bytes twice restores them (0x0190 becomes 0x9001 and then 0x0190 again), so this
  // must run just once for each image that needs it.
  if (swap != 0) {
    ReverseOwnFields(object);
  }
}
GUEST_FUNCTION(orv::addr::kAttenuatedObjectPrepareImage, AttenuatedObject::PrepareImage);

void AttenuatedObject::ReverseOwnFields(u32 object) { SwapSettingsByteOrder(object); }
GUEST_FUNCTION(0x823E2540, AttenuatedObject::ReverseOwnFields);
