#include <cmath>

#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_records.h"

namespace {

const SideMeterParams& Params(const SideMeter* meter) { return *Translate<SideMeterParams>(meter->record); }

}  // namespace

void SideMeter::Init(SideMeter* meter, u32 record, u8 locked) {
  const f32 maximum = Translate<SideMeterParams>(record)->maximum;
  meter->displayValue = MatchOne();
  meter->clock = MatchZero();
  meter->maximum = maximum;
  meter->record = record;
  meter->value = maximum;
  meter->locked = locked;
  meter->pending = MatchZero();
  // A locked side starts empty with more than a full meter to come.
  if (locked != 0) {
    meter->pending = GetMatchTuning().startBonus + maximum;
    meter->value = MatchZero();
  }
}

void SideMeter::Update(SideMeter* meter, f32 dt, f32 gain, f32 transfer) {
  const SideMeterParams& r = Params(meter);
  const f32 pending = meter->pending;
  const f32 t = transfer > pending ? pending : transfer;
  meter->pending = pending - t;
  f32 value = meter->value + t;
  f32 clock = meter->clock + dt;
  const f32 period = r.period;
  // Only a positive period runs the clock down, and only while the clock
  // is not below it: a NaN clock or period, or a period too small to change
  // the clock, would never end the loop.
  if (period > 0.0f) {
    const f32 increment = r.increment;
    while (clock >= period) {
      const f32 next = clock - period;
      if (next == clock) {
        break;
      }
      clock = next;
      value = std::fma(increment, gain, value);
    }
  }
  meter->clock = clock;
  meter->value = value > meter->maximum ? meter->maximum.value() : value;
}

void SideMeter::UpdateDisplay(SideMeter* meter) {
  const f32 target = meter->value / meter->maximum;
  const f32 d = target - meter->displayValue;
  meter->displayValue = std::fma(Params(meter).displayRate.value(), d, meter->displayValue.value());
  const f32 distance = d > MatchZero() ? d : -d;
  if (distance < GetMatchTuning().snapEpsilon) {
    meter->displayValue = target;
  }
}
