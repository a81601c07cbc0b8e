#include "port/game/render/components/object_overlay.h"

#include <fmt/format.h>

#include "kit/system/call_log.h"

void ObjectOverlay::Draw(u32 colour, const GuestVector4* a, const GuestVector4* b, const GuestVector4* /*radius_a*/,
                         const GuestVector4* /*radius_b*/, const GuestVector4* /*params*/) {
  if (!tol::system::CallLog::recording()) {
    return;
  }
  tol::system::CallLog::Record(fmt::format("ObjectOverlay::Draw {:08X} ({} {} {}) ({} {} {})", colour,
                                           static_cast<f32>(a->x), static_cast<f32>(a->y), static_cast<f32>(a->z),
                                           static_cast<f32>(b->x), static_cast<f32>(b->y), static_cast<f32>(b->z)));
}
