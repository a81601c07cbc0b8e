#pragma once

#include <memory>

#include "kit/core/types.h"

namespace tol::ui {

class Presenter;

class ImmediateTexture {
 public:
  virtual ~ImmediateTexture() = default;
  virtual u32 width() const = 0;
  virtual u32 height() const = 0;
  // What Dear ImGui takes as a texture identifier.
  virtual void* imgui_id() const = 0;
};

// Immediate-mode drawing of textured geometry, the back end of the overlays.
class ImmediateDrawer {
 public:
  virtual ~ImmediateDrawer() = default;
  // A texture from 32-bit RGBA pixels; filter 1 is linear, 0 nearest.
  virtual std::unique_ptr<ImmediateTexture> CreateTexture(u32 width, u32 height, u32 filter, bool repeat,
                                                          const u8* rgba) = 0;
  virtual void SetPresenter(Presenter* presenter) = 0;
};

class ImmediateDrawerProvider {
 public:
  virtual ~ImmediateDrawerProvider() = default;
  virtual std::unique_ptr<ImmediateDrawer> CreateImmediateDrawer() = 0;
};

}  // namespace tol::ui
