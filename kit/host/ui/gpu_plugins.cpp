// The GPU systems the kit offers by name.
#include <fmt/format.h>

#include "kit/host/logging.h"
#include "kit/host/ui/gl_graphics_system.h"
#include "kit/host/ui/graphics_system.h"
#include "kit/host/ui/sdl_graphics_system.h"

namespace tol::system {

std::unique_ptr<gpu::IGraphicsSystem> LoadGpuPlugin(const std::string& name, const std::string& variant) {
  // Only the kit's own systems: a name is never a path to code.
  std::unique_ptr<gpu::IGraphicsSystem> system;
  if (name == ui::GLGraphicsSystem::kName) {
    system = std::make_unique<ui::GLGraphicsSystem>();
  } else if (name == ui::SDLGraphicsSystem::kName) {
    system = std::make_unique<ui::SDLGraphicsSystem>();
  }
  if (!system) {
    TOL_LOG_ERROR(GetKitLogCategory(), "Unknown GPU plugin '{}'; the kit offers: {}, {}", name,
                  ui::GLGraphicsSystem::kName, ui::SDLGraphicsSystem::kName);
    return nullptr;
  }
  TOL_LOG_DEBUG(GetKitLogCategory(), "GPU system '{}' ({})", name, variant);
  return system;
}

}  // namespace tol::system
