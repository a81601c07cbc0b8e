#pragma once

// Tests: an OpenGL 4.5 core context on Mesa's software rasterizer without
// a display (EGL, no surface), a small colour target to draw into, and the
// calls the tests make of translated shaders: link a pair, set the
// registers and texture units as the back end binds them, draw a quad,
// read a pixel back.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/types.h"
#include "platform/shader/translate/shader_translator.h"

class HostGlTestContext {
 public:
  static constexpr int kSize = 64;

  // Null, with the reason in `why`, where no context can be had.
  static std::unique_ptr<HostGlTestContext> Make(std::string* why);
  ~HostGlTestContext();

  // Compiles and links a vertex and a pixel shader: empty when they link,
  // else what the host said (with the stage).
  std::string Link(const std::string& vertex, const std::string& pixel);

  // The registers of a stage (vertex or pixel), all 256.
  using Registers = std::vector<std::array<float, 4>>;
  static Registers NoRegisters();

  // What a draw binds.
  struct Draw {
    Registers vertex_constants = NoRegisters();
    Registers pixel_constants = NoRegisters();
    // Texture units 0..19 each a 1x1 texture of this colour (RGBA8),
    // unless the unit has a picture.
    std::array<std::array<tol::u8, 4>, 20> unit_colours{};
    // A unit's picture: RGBA8 rows, the first at texture coordinate 0,
    // sampled linearly and clamped to its edges (as the frame's passes bind
    // theirs). Empty: the unit's colour.
    struct Picture {
      int width = 0;
      int height = 0;
      std::vector<tol::u8> rgba;
    };
    std::array<Picture, 20> unit_pictures{};
    // The alpha test as the back end's draw-state block holds it.
    std::array<float, 4> draw_state{7, 0, 0, 0};
    // Four corners (two triangles of a strip) at attribute location 0
    // (x, y, z, w), and a constant value per attribute location 1..15.
    std::array<std::array<float, 4>, 4> corners{};
    std::array<std::array<float, 4>, 16> attributes{};
  };
  // Draws with the last linked pair into the cleared target (black, alpha
  // 0), the host's clip control set to the runtime's (upper-left origin,
  // depth 0 to 1). Empty, or what went wrong.
  std::string DrawQuad(const Draw& draw);
  // The pixel at column x, row y from the top, RGBA.
  std::array<tol::u8, 4> Pixel(int x, int y) const;

  // A full-target quad in clip space.
  static std::array<std::array<float, 4>, 4> FullTarget();

 private:
  HostGlTestContext() = default;
  struct State;
  std::unique_ptr<State> state_;
};

// Translates `text` for the stage and links it with a partner of the other
// stage that passes positions through (for a pixel shader) or writes white
// (for a vertex shader): empty when both translate and link, else what
// went wrong, naming `name`.
std::string TranslateAndLinkWithPartner(HostGlTestContext& gl, HostShaderStage stage, std::string_view text,
                                        std::string_view name);

// The context for a test, or null after failing the test (under CI) or
// noting why it is skipped (outside CI): the caller skips then.
std::unique_ptr<HostGlTestContext> HostGlTestContextOrSkip();
