#include "port/game/core/sound_control/sound_control_services.h"

#include <cmath>

#include "port/game/core/containers/float_to_int.h"

namespace {

GuestGlobal<be<u32>> g_first_list("ObjectSystemFirstList");
GuestGlobal<be<u32>> g_second_list("ObjectSystemSecondList");
GuestGlobal<be<u32>> g_third_list("ObjectSystemThirdList");
GuestGlobal<be<u32>> g_clock("ClockElapsed");

}  // namespace

u32 ObjectSystem::FirstList() { return g_first_list.get(); }
u32 ObjectSystem::SecondList() { return g_second_list.get(); }
u32 ObjectSystem::ThirdList() { return g_third_list.get(); }
void ObjectSystem::SetLists(u32 first, u32 second, u32 third) {
  g_first_list.get() = first;
  g_second_list.get() = second;
  g_third_list.get() = third;
}

void ObjectSystem::PostToSecondList(u32 /*object*/) {
  if (const u32 list = SecondList(); list != 0) {
    auto& l = *Translate<FrameworkObjectList>(list);
    l.count = l.count + 1;
  }
}

void ObjectList::Reset(u32 list, u32 /*flag*/) {
  auto& l = *Translate<FrameworkObjectList>(list);
  l.count = 0;
  l.state = 0;
  l.resets = l.resets + 1;
}

void Clock::Update(u32 value) { g_clock.get() = g_clock.get() + value; }
u32 Clock::Elapsed() { return g_clock.get(); }

void ActionSystem::Run(u32 /*value*/) {
  if (const u32 queue = CommandQueue::Instance(); queue != 0) {
    auto& q = *Translate<CommandQueueRecord>(queue);
    if (q.readIndex != q.writeIndex) {
      q.readIndex = q.readIndex + 1;
    }
  }
}

// guest 0x823E3050
u32 GainToAttenuationU16(f32 level) {
  const f64 floor = Load<f64>(kAttenuationFloorDouble);
  if (!(static_cast<f64>(level) >= floor)) {
    return 10000;
  }
  const f64 product = std::log10(static_cast<f64>(level)) * static_cast<f64>(Load<f32>(kAttenuationFactorFloat));
  if (product > static_cast<f64>(Load<f32>(kAttenuationLimitFloat))) {
    return 10000;
  }
  return static_cast<u32>(TruncateToS32(product)) & 0xFFFF;
}
GUEST_FUNCTION(0x823E3050, GainToAttenuationU16);
