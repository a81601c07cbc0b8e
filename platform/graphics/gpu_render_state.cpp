#include "platform/graphics/gpu_render_state.h"

#include "kit/host/logging.h"

namespace {

tol::LogCategoryId GpuLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("gpu");
  return id;
}

}  // namespace

// Nothing draws yet: the setter reports what the game asked for.
void GpuSetAlphaRef(tol::u32 device, tol::u32 value) {
  TOL_LOG_TRACE(GpuLog(), "device {:08X}: alpha reference {}", device, value);
}
