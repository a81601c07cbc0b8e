/*
 * Keeps the load state of a streamed sound in guest memory. Load opens the way for AttachData,
 * Unload drops the record again, and states above 1, which nothing here sets, make both refuse.
 * Start is reached through the object's own class table, so a derived class supplies it.
 */
#include "port/game/sound/objects/stream_base.h"

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/wave_data.h"

namespace {

StreamBase& S(u32 object) { return *Translate<StreamBase>(object); }

}  // namespace

void StreamBase::Construct(u32 object, u32 name, u32 owner) {
  NamedObject::Construct(object, name, owner);
  Reset(object);
  S(object).common.base.typeNameId = StreamBaseTypeId();
}

u32 StreamBase::Load(u32 object) {
  StreamBase& s = S(object);
  if (s.state != kEmpty) {
    return kNotEmpty;
  }
  s.state = kLoaded;
  return 0;
}

u32 StreamBase::Unload(u32 object) {
  StreamBase& s = S(object);
  if (s.state == kEmpty) {
    return kAlreadyEmpty;
  }
  if (s.state != kLoaded) {
    return kInUse;
  }
  s.common.params.dataRecord = 0;
  s.state = kEmpty;
  return 0;
}

u32 StreamBase::AttachData(u32 object, u32 data_record, u8 positioning_mode) {
  StreamBase& s = S(object);
  // The null test comes before Translate, so a zero address is not read as a record.
  if (s.state != kLoaded || data_record == 0 || Translate<WaveData>(data_record)->streamedFlag == 0) {
    return 1;
  }
  s.common.params.dataRecord = data_record;
  s.common.params.positioningMode = positioning_mode;
  return 0;
}

u32 StreamBase::TestIdle(u32 object) {
  const u32 state = S(object).state;
  // The whole chain of comparisons is the condition: 5 and 11 answer 0, 4 and 10 answer 22.
  return state == 1 || state == 2 || state == 5 || state > 10 ? 0 : kNotIdle;
}

u32 StreamBase::StartAndMarkReady(u32 object) {
  GuestVirtualCall<u32>(object, framework_slot::kStart);
  S(object).readiness = 1;
  return 0;
}

u32 StreamBase::ClearReady(u32 object) {
  S(object).readiness = 0;
  return 0;
}

void StreamBase::SetLoop(u32 object, u8 flag) { S(object).loopFlag = flag; }

void StreamBase::Reset(u32 object) {
  StreamBase& s = S(object);
  s.readiness = 0;
  s.state = kEmpty;
  s.loopFlag = 0;
  s.spareFlag = 0;
}
