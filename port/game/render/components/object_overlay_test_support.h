#pragma once

// A recorded draw device for the tests of code that draws beams: each beam
// the overlay drew, read back from the recorder as
// "ObjectOverlay::Draw <colour> (<a.x> <a.y> <a.z>) (<b.x> <b.y> <b.z>)",
// the colour from its first vertex and the ends from the pixel constants
// c4 and c5 it was drawn with.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "testing/image_builder.h"

namespace overlay_test {

class OverlayRecorder {
 public:
  explicit OverlayRecorder(orv::testing::ImageBuilder& image) : saved_device_(DrawDevice()) {
    const u32 params = image.Reserve(sizeof(GpuPresentParameters));
    auto* p = Translate<GpuPresentParameters>(params);
    p->backBufferWidth = 1280;
    p->backBufferHeight = 720;
    const u32 out = image.Reserve(4);
    GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(out));
    device_ = Load<u32>(out);
    DrawDevice() = device_;
    GpuRecorder::Get().SetRecording(true);
    GpuRecorder::Get().SetDrawSnapshots(true);
    Mark();
  }
  ~OverlayRecorder() {
    GpuRecorder::Get().SetDrawSnapshots(false);
    GpuRecorder::Get().SetRecording(false);
    DrawDevice() = saved_device_;
  }
  OverlayRecorder(const OverlayRecorder&) = delete;
  OverlayRecorder& operator=(const OverlayRecorder&) = delete;

  u32 device() const { return device_; }
  // Forgets the draws so far.
  void Mark() { mark_ = GpuRecorder::Get().draws().size(); }
  // The draws since the mark.
  std::vector<GpuDrawRecord> Draws() const {
    const std::vector<GpuDrawRecord> all = GpuRecorder::Get().draws();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())), all.end()};
  }
  // The beams since the mark.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const GpuDrawRecord& d : Draws()) {
      if (d.vertices.size() < 16 || !d.state) {
        continue;
      }
      const u32 colour =
          (u32{d.vertices[12]} << 24) | (u32{d.vertices[13]} << 16) | (u32{d.vertices[14]} << 8) | d.vertices[15];
      const float* c4 = nullptr;
      for (const GpuConstantGroup& g : d.state->pixel_constants) {
        if (g.group == 1) c4 = g.values.data();
      }
      if (c4 == nullptr) {
        continue;
      }
      lines.push_back(fmt::format("ObjectOverlay::Draw {:08X} ({} {} {}) ({} {} {})", colour, c4[0], c4[1], c4[2],
                                  c4[4], c4[5], c4[6]));
    }
    return lines;
  }

 private:
  u32 saved_device_ = 0;
  u32 device_ = 0;
  size_t mark_ = 0;
};

}  // namespace overlay_test
