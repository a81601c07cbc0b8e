#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/core/image_info.h"
#include "kit/core/types.h"
#include "kit/host/ui/graphics_system.h"
#include "kit/system/audio_system.h"
#include "kit/system/input_system.h"
#include "kit/system/kernel_state.h"
#include "kit/system/xthread.h"

namespace tol::memory {
class GuestMemory;
}
namespace tol::ui {
class ImGuiDrawer;
class Window;
class WindowedAppContext;
}  // namespace tol::ui

namespace tol::system {
struct XexImage;
}

namespace tol::runtime {

// Runs guest functions for host-side callers (audio callbacks and the like).
class FunctionDispatcher {
 public:
  FunctionDispatcher() = default;
};

}  // namespace tol::runtime

namespace tol {

// What the host hands the runtime at set-up.
struct RuntimeConfig {
  std::unique_ptr<gpu::IGraphicsSystem> graphics_system;
  std::string gpu_plugin;
  std::function<std::unique_ptr<audio::AudioSystem>(runtime::FunctionDispatcher*)> audio_factory;
  std::function<std::unique_ptr<input::InputSystem>(bool)> input_factory;
  std::function<void(system::KernelState*)> kernel_initializer;
};

// The kit runtime: guest memory, the kernel, the GPU, audio and input
// systems, the loaded image and the launch of its entry point.
class Runtime {
 public:
  Runtime(std::filesystem::path game_data_root, std::filesystem::path user_data_root,
          std::filesystem::path update_data_root, std::filesystem::path cache_root,
          std::filesystem::path metadata_root);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void set_app_context(ui::WindowedAppContext* context) { app_context_ = context; }
  void set_window(ui::Window* window) { window_ = window; }
  void set_imgui_drawer(ui::ImGuiDrawer* drawer) { imgui_drawer_ = drawer; }
  ui::Window* window() const { return window_; }
  ui::ImGuiDrawer* imgui_drawer() const { return imgui_drawer_; }

  // Status below 0x40000000 is success.
  u32 Setup(const PPCImageInfo& image_info, RuntimeConfig config);
  // Loads the XEX2 image at a guest-style path ("game:\default.xex").
  u32 LoadXexImage(const std::string& guest_path);
  // The guest main thread, suspended, running the image's entry point; empty
  // when no image is loaded or nothing is registered at its entry point.
  system::object_ref<system::XThread> PrepareModuleLaunch();

  system::KernelState* kernel_state() const { return kernel_state_.get(); }
  input::InputSystem* input_system() const { return input_system_.get(); }
  audio::AudioSystem* audio_system() const { return audio_system_.get(); }
  gpu::IGraphicsSystem* graphics_system() const { return graphics_system_.get(); }
  memory::GuestMemory* memory() const { return memory_.get(); }

  const std::filesystem::path& game_data_root() const { return game_data_root_; }
  const std::filesystem::path& user_data_root() const { return user_data_root_; }
  const std::filesystem::path& update_data_root() const { return update_data_root_; }
  const std::filesystem::path& cache_root() const { return cache_root_; }
  const std::filesystem::path& metadata_root() const { return metadata_root_; }
  u32 entry_point() const { return entry_point_; }

 private:
  // Places the loaded image in guest memory and binds its imports.
  void InstallLoadedImage();
  // Gives the title a fresh address space for a relaunch of its own image:
  // image, globals and the kit's ranges as at load, launch data kept. False
  // when the title cannot be relaunched in place.
  bool PrepareRelaunch();

  std::filesystem::path game_data_root_;
  std::filesystem::path user_data_root_;
  std::filesystem::path update_data_root_;
  std::filesystem::path cache_root_;
  std::filesystem::path metadata_root_;
  ui::WindowedAppContext* app_context_ = nullptr;
  ui::Window* window_ = nullptr;
  ui::ImGuiDrawer* imgui_drawer_ = nullptr;

  std::unique_ptr<memory::GuestMemory> memory_;
  std::unique_ptr<system::KernelState> kernel_state_;
  std::unique_ptr<runtime::FunctionDispatcher> dispatcher_;
  std::unique_ptr<gpu::IGraphicsSystem> graphics_system_;
  std::unique_ptr<audio::AudioSystem> audio_system_;
  std::unique_ptr<input::InputSystem> input_system_;
  std::unique_ptr<system::XexImage> loaded_image_;
  std::string loaded_path_;
  PPCImageInfo image_info_{};
  bool set_up_ = false;
  u32 entry_point_ = 0;
};

namespace gpu {
// The runtime's GPU system while a runtime is set up with one; null otherwise.
IGraphicsSystem* CurrentGraphicsSystem();
}  // namespace gpu

// The path relative to the game data folder, components joined by '/', by
// the confinement rule of guest_path_rule.h (devices "game:\" and "d:\" in
// any case). Empty when the name is refused or names the folder itself.
std::string GuestPathToRelative(std::string_view guest_path);

}  // namespace tol

namespace tol::kernel {

// Binds the system exports the kit implements.
void InitializeKernel(system::KernelState* kernel_state);

}  // namespace tol::kernel
