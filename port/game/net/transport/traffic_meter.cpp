#include "port/game/net/transport/traffic_meter.h"

#include <array>

#include "port/game/core/system/system_services_base.h"

namespace {

// Send meter, then receive meter.
GuestGlobal<std::array<TrafficMeter, 2>> g_meters("TrafficMeters");

}  // namespace

u32 SystemClockMs() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? GuestVirtualCall<u32>(system, system_slot::kGetTimeMs) : 0u;
}

u32 TrafficMeter::SendMeter() { return g_meters.address(); }
u32 TrafficMeter::ReceiveMeter() { return g_meters.address() + sizeof(TrafficMeter); }

void TrafficMeter::Reset(u32 meter) { At(meter) = TrafficMeter{}; }

void TrafficMeter::Advance(u32 meter) {
  TrafficMeter& m = At(meter);
  const u32 now = SystemClockMs();
  // Unsigned differences: the clock wraps, and a meter that has not run
  // for a long time catches up one second at a time. After five seconds
  // every count is 0, so the rest of a long pause is skipped at once.
  while (now - m.windowStart > kWindowMs) {
    if (now - m.windowStart > kWindows * kWindowMs + kWindowMs) {
      const u32 whole = (now - m.windowStart - 1) / kWindowMs - kWindows;
      for (be<u32>& c : m.counts) c = 0;
      m.windowStart = m.windowStart + whole * kWindowMs;
      continue;
    }
    m.windowStart = m.windowStart + kWindowMs;
    for (u32 i = kWindows - 1; i > 0; --i) m.counts[i] = m.counts[i - 1];
    m.counts[0] = 0;
  }
}

void TrafficMeter::Add(u32 meter, u32 bytes) {
  Advance(meter);
  At(meter).counts[0] = At(meter).counts[0] + bytes;
}
