#pragma once

// The two-dimensional sprite batch: one global set of state that draws
// screen-space rectangles, strips and sprites straight onto the graphics
// device between Begin and End, with three shader sets made at start-up, a
// canvas projection made by each Begin, a held texture, a pixel parameter
// vector and caches of the blend, alpha-test and stencil state.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The record Begin draws into; without one Begin uses the screen.
struct SpriteCanvas {
  be<u32> target;    // +0: not read by the batch
  be<u32> width;     // +4: target pixels
  be<u32> height;    // +8
  be<s32> rect[4];   // +12: left, top, right, bottom
  u8 scissorToRect;  // +28
  u8 fullViewport;   // +29
  u8 unread;         // +30
  u8 pad31;
};
static_assert(sizeof(SpriteCanvas) == 32 && offsetof(SpriteCanvas, rect) == 12);

// The batch's words that have no place of their own in the image; the
// device, the current set and the two uploaded matrices live at theirs
// (below).
struct alignas(16) SpriteBatchState {
  be<u32> blendKey[4];         // +0: colour mode, alpha mode, colour and alpha operation selectors
  be<u32> stencilMode;         // +16
  be<s32> alphaRef;            // +20
  be<u32> texture;             // +24: the held texture, one reference held
  be<u32> parameter;           // +28: the four floats last given to SetTexture
  be<u32> parameterHandle[3];  // +32: the pixel parameter's handle in each set's table (1 and 2 used)
  u8 pad44[4];
  be<f32> projection[16];  // +48: the canvas projection
};
static_assert(sizeof(SpriteBatchState) == 112);
static_assert(std::is_trivially_copyable_v<SpriteBatchState>);

SpriteBatchState& GetSpriteBatch();

// guest 0x8252D544: the current shader set, 0 to 2; 3 for none.
inline constexpr u32 kSpriteCurrentSet = 0x8252D544;
// guest 0x8267CD34: the device the batch holds from Begin to End, 0 outside.
inline constexpr u32 kSpriteBatchDevice = 0x8267CD34;
// guest 0x8307E070: transform x projection; 0x8307E0B0: the second matrix.
inline constexpr u32 kSpriteTransform = 0x8307E070;
inline constexpr u32 kSpriteSecondMatrix = 0x8307E0B0;

namespace SpriteBatch {
be<u32>& Device();
be<u32>& CurrentSet();
}  // namespace SpriteBatch

// The draws' vertices, as the three sets read them.
struct SpriteColourVertex {
  be<f32> x, y;
  be<u32> colour;
};
static_assert(sizeof(SpriteColourVertex) == 12);
struct SpriteTexturedVertex {
  be<f32> x, y, u, v;
  be<u32> colour;
};
static_assert(sizeof(SpriteTexturedVertex) == 20);
struct SpriteGroupVertex {
  be<f32> x, y, u, v;
  be<u32> colourA, colourB;
};
static_assert(sizeof(SpriteGroupVertex) == 24);
struct SpriteQuad {
  SpriteGroupVertex corner[4];
};
static_assert(sizeof(SpriteQuad) == 96);
struct Sprite;
struct SpriteRecord;
// Builds the quad of one record of the sprite at `vertices`: the sprite's
// first corner turned and scaled by the record, then its width and height
// along the turned axes.
void WriteSpriteQuad(u32 vertices, const Sprite& sprite, const SpriteRecord& record);
// The global matrices of the two-dimensional drawing: the canvas projection
// and the identity.
u32 SpriteProjectionMatrix();
u32 SpriteIdentityMatrix();

// One of the batch's three shader sets: a vertex layout, a vertex and a
// pixel shader compiled at start-up from one source text of the image.
struct SpriteShaderSet {
  be<u32> vertexElements;   // +0: the vertex layout's element table
  be<u32> source;           // +4: zero-terminated text holding both shaders
  be<u32> vertexEntry;      // +8: entry-point names
  be<u32> pixelEntry;       // +12
  be<u32> vertexLayout;     // +16: 0 until created
  be<u32> vertexShader;     // +20
  be<u32> pixelShader;      // +24
  be<u32> pixelConstants;   // +28: ShaderConstantTable objects of the compiler
  be<u32> vertexConstants;  // +32
};
static_assert(sizeof(SpriteShaderSet) == 36);
static_assert(std::is_trivially_copyable_v<SpriteShaderSet>);
inline constexpr u32 kSpriteShaderSetCount = 3;
inline constexpr u32 kSpriteShaderSets = 0x82532C40;
// Image texts the compiles name: the two profiles, and the one macro
// (name, definition) the pixel shaders define.
inline constexpr u32 kSpritePixelProfile = 0x820E46C4;
inline constexpr u32 kSpriteVertexProfile = 0x820E46CC;
inline constexpr u32 kSpritePixelMacroName = 0x820E51B0;
inline constexpr u32 kSpritePixelMacroDefinition = 0x820E51BC;
// The constants the two matrices are uploaded under.
inline constexpr u32 kSpriteTransformName = 0x820E5218;
inline constexpr u32 kSpriteSecondMatrixName = 0x820E5220;
// The colour vertices of DrawQuad, DrawRectangle and DrawStrip10: room for
// ten 12-byte vertices.
inline constexpr u32 kSpriteStripVertices = 0x83167F48;
inline constexpr u32 kSpriteStripVertexSize = 12;
inline constexpr u32 kSpriteStripCapacity = 10;
// The platform's triangle strip.
inline constexpr u32 kSpritePrimitiveTriangleStrip = 6;
// The failure the creators answer.
inline constexpr u32 kSpriteShaderFailed = 0x80004005;
SpriteShaderSet& SpriteShaderSetAt(u32 index);

// Image data without a place the code names; they must agree with the
// shader texts: the pixel parameter's name, the parameter vector Begin and
// End reset to, the one BindSpriteTexture sets, and the projection's scale,
// offset factor and last two columns.
struct SpriteBatchConstants {
  char parameterName[16];
  be<f32> resetParameter[4];
  be<f32> groupParameter[4];
  be<f32> scale;
  be<f32> offsetFactor;
  u8 pad[8];
  be<f32> zColumn[4];
  be<f32> wColumn[4];
};
static_assert(sizeof(SpriteBatchConstants) == 96);
SpriteBatchConstants& GetSpriteBatchConstants();
u32 SpriteResetParameter();

namespace SpriteBatch {
inline constexpr u32 kProgramColour = 0;
inline constexpr u32 kProgramTextured = 1;
inline constexpr u32 kProgramSprites = 2;
inline constexpr u32 kProgramNone = 3;

// At start-up: each set's layout, vertex shader and pixel shader in turn;
// each failure breaks into an attached debugger and the work goes on.
void CreateShaderSets();
// The three creators of one set (its address): a second call only adds a
// reference; 0, or kSpriteShaderFailed.
u32 CreateVertexLayout(u32 set);
u32 CreateVertexShaderFromText(u32 set);
// guest 0x824CF6E0.
u32 CreatePixelShaderFromText(u32 set);

// Opens a pass: takes the device, resets the states and caches, builds the
// canvas projection (`canvas` 0: the screen) and sets `matrix` as the
// transform. Without a device only the program and parameter are reset.
void Begin(u32 matrix, u32 canvas);
// Closes the pass: stencil off, the projection uploaded, the texture and
// the device given back, the draw queue flushed.
void End();
// Four small numbers select the blend factors and operations; the device
// hears only changes (see the mode tables in the source).
void SetBlendMode(u32 colour_mode, u32 alpha_mode, u32 colour_op, u32 alpha_op);
void SetAlphaTest(s32 reference);
void SetStencilMode(u32 mode);
// The transform becomes matrix x projection, or the projection for 0.
void SetTransform(u32 matrix);
// guest 0x824CF610: the second matrix becomes the engine's constant
// matrix and, for sets 0 and 1, goes to the current set's vertex constants.
void UploadParameters();
// Makes shader set m (0 to 2) current: its layout and shaders, its
// matrices, its sampler.
void SetMode(u32 m);
// Holds `texture` (a reference taken, the old one released) and
// `parameter` (four floats) for set 1.
void SetTexture(u32 texture, u32 parameter);
// SetTexture with a sprite's page texture and parameter vector; with no
// sprite, no texture and the current parameter.
void SetTextureFromGroup(u32 sprite);
// Set 1's parameter, while set 1 is current; the held one is kept.
void SetPixelParameter(u32 parameter);
// x, y, width, height, colour: one four-vertex strip.
void DrawRectangle(f32 x, f32 y, f32 width, f32 height, u32 colour);
// guest 0x824D0A60: six {x, y} points as one strip in one colour, with
// set 0; without an open batch the vertices are built and not drawn.
void DrawQuad(u32 points, u32 colour);
// Ten {x, y, colour} vertices as one strip.
void DrawStrip10(u32 vertices);
void DrawTexturedRectangle(f32 x, f32 y, f32 width, f32 height, u32 colour, f32 u_left, f32 v_top, f32 u_right,
                           f32 v_bottom);
// Makes the sprite-group set current and binds the page's texture to
// sampler 0.
void BindSpriteTexture(u32 page);
// Every record of the sprite's chain of the layer as one rotated, scaled
// quad.
void DrawSpriteList(u32 sprite, u32 layer);
}  // namespace SpriteBatch
