#pragma once

// What each presented frame drew, as a person reads it: one record per
// present, kept while a test asks for it (off in the program, where only
// the count of the last frame's draws is kept) and then only for the
// latest kFrames frames. Each draw is described by what the runtime knows
// at the call: its primitive and vertex count, where its first and last
// vertices land on the screen, its textures, shaders and render target by
// name, and the render states that differ from the frame's first draw.
//
// Names: the runtime derives one for every object from what it holds (a
// shader's profile and text hash, a texture's or surface's size and
// address); whoever knows better (a test that looked up the game's logo
// texture, a cache that knows a shader's key) names the object with
// GpuFrameRecorder::Name, which lasts while recording is on.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/types.h"

struct GpuFramePoint {
  tol::f32 x = 0.0f;
  tol::f32 y = 0.0f;
};

struct GpuFrameDraw {
  std::string call;
  tol::u32 primitive = 0;
  tol::u32 count = 0;    // vertices, or indices of an indexed draw
  bool skipped = false;  // refused by the runtime
  // Where the first and last vertices land (of an indexed draw, those its
  // first and last indices name), in the viewport's pixels; in the vertex
  // buffer's own units when `transformed` is false (the vertex shader
  // declares no matrix, or it leaves w at 0). None for a vertex or an index
  // that lies outside what is bound.
  std::optional<GpuFramePoint> first;
  std::optional<GpuFramePoint> last;
  bool transformed = false;
  std::vector<std::pair<tol::u32, std::string>> textures;  // sampler, name: the bound ones
  std::string vertex_shader;
  std::string pixel_shader;
  std::string render_target;  // render target 0
  // Every render state the draw was made with, by name and in name order,
  // and those of them that differ from the frame's first draw ("name=value").
  std::vector<std::pair<std::string, std::string>> states;
  std::vector<std::string> changed;

  // One line.
  std::string Text() const;
};

struct GpuFrameRecord {
  tol::u64 frame = 0;               // the present that ended it, counted from 1
  tol::u32 draw_count = 0;          // draws made (refused ones not counted), kept or not
  std::vector<GpuFrameDraw> draws;  // the first kDrawsKept of them

  // A header line, the first draw's states, then one line a draw.
  std::string Text() const;
};

class GpuFrameRecorder {
 public:
  static constexpr size_t kFrames = 8;
  static constexpr size_t kDrawsKept = 2048;

  static GpuFrameRecorder& Get();

  // Turning it off drops the frames and the names.
  void SetRecording(bool on);
  bool recording() const;
  // The presented frames, oldest first.
  std::vector<GpuFrameRecord> frames() const;
  // The draws since the last present.
  GpuFrameRecord open_frame() const;
  // Names a texture, surface or shader by its address, while recording.
  void Name(tol::u32 object, std::string name);

 private:
  GpuFrameRecorder() = default;
};

// The draws of the last presented frame (refused ones not counted); always
// counted, recording or not.
tol::u32 GpuDrawsInLastFrame();
