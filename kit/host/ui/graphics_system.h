#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "kit/core/types.h"

namespace tol::ui {
class Presenter;
class ImmediateDrawerProvider;
class HostGpuLink;
class WindowedAppContext;
}  // namespace tol::ui

namespace tol::gpu {

// What a presentation set-up answers when this machine cannot present the
// way the system does (no device or context of the kind it needs): the
// kit's plain system may start in its place.
inline constexpr u32 kStatusPresentationUnavailable = 0xC01E0001;
// The system started in place of one that answered that status.
inline constexpr const char* kFallbackGpuSystem = "sdl";

// A GPU system of the runtime: what the kit offers in place of the
// console's GPU.
class IGraphicsSystem {
 public:
  virtual ~IGraphicsSystem() = default;
  virtual const std::string& name() const = 0;
  // Status: below 0x40000000 is success.
  virtual u32 SetupPresentation(ui::WindowedAppContext& context) = 0;
  // After kStatusPresentationUnavailable: what was missing, in a few words
  // ("no OpenGL 4.5 core context: ...").
  virtual std::string unavailable_reason() const { return {}; }
  virtual ui::Presenter* presenter() = 0;                                // may be null
  virtual ui::ImmediateDrawerProvider* immediate_drawer_provider() = 0;  // may be null
  virtual void InitializeShaderStorage(const std::filesystem::path& cache_root, u32 title_id, bool blocking) = 0;
  // The OpenGL link the runtime's host back end draws through; null for a
  // system that does not draw with OpenGL.
  virtual ui::HostGpuLink* host_gpu_link() { return nullptr; }
  // The folder InitializeShaderStorage chose for this title's shaders
  // (empty before it ran, or for a system that stores none).
  virtual std::filesystem::path shader_storage_folder() const { return {}; }
};

}  // namespace tol::gpu

namespace tol::system {

// The GPU systems the kit knows by name ("gl": shows the runtime's frames
// through OpenGL; "sdl": presents through SDL's renderer and shows each
// frame's clear colour). Names are matched against that list, never used to
// load code. None for an unknown name.
std::unique_ptr<gpu::IGraphicsSystem> LoadGpuPlugin(const std::string& name, const std::string& variant);

}  // namespace tol::system
