#pragma once

// The two-dimensional sprite batch: one global set of state that draws
// screen-space rectangles, strips and sprites straight onto the graphics
// device between Begin and End. Its blend, alpha-test and stencil caches
// are the game's, and so are its shader sets, the upload of its second
// matrix and the coloured strip (DrawQuad). Least form otherwise: the
// other draws have no vertex buffers yet and record themselves, with their
// vertices, in the kit's call log; SetMode only records the set it makes
// current.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The record Begin draws into.
struct SpriteCanvas {
  be<u32> target;       // +0: not read by the batch
  be<u32> width;        // +4: target pixels
  be<u32> height;       // +8
  be<s32> rect[4];      // +12: left, top, right, bottom
  u8 scissorToRect;     // +28
  u8 fullViewport;      // +29
  u8 unread;            // +30
  u8 pad31;
};
static_assert(sizeof(SpriteCanvas) == 32 && offsetof(SpriteCanvas, rect) == 12);

struct alignas(16) SpriteBatchState {
  be<u32> blendKey[4];        // +0: colour mode, alpha mode, colour and alpha operation selectors
  be<u32> stencilMode;        // +16
  be<s32> alphaRef;           // +20
  be<u32> device;             // +24: held from Begin to End, 0 outside
  be<u32> program;            // +28: the current shader set (the mode): 0 colour, 1 textured, 2 sprite groups, 3 none
  be<u32> texture;            // +32: the held texture
  be<u32> samplerSettings;    // +36: the settings record last applied
  u8 pad40[8];
  be<f32> projection[16];     // +48: the canvas projection
  be<f32> transform[16];      // +112: transform x projection
  be<f32> secondMatrix[16];   // +176
};
static_assert(sizeof(SpriteBatchState) == 240);
static_assert(std::is_trivially_copyable_v<SpriteBatchState>);

SpriteBatchState& GetSpriteBatch();

// The four vertices of a sprite quad {x, y, u, v, vertex value, colour}.
struct SpriteVertex {
  be<f32> x, y, u, v;
  be<f32> vertexValue;
  be<u32> colour;
};
struct SpriteQuad {
  SpriteVertex corner[4];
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
  be<u32> vertexElements;       // +0: the vertex layout's element table
  be<u32> source;               // +4: zero-terminated text holding both shaders
  be<u32> vertexEntry;          // +8: entry-point names
  be<u32> pixelEntry;           // +12
  be<u32> vertexLayout;         // +16: 0 until created
  be<u32> vertexShader;         // +20
  be<u32> pixelShader;          // +24
  be<u32> pixelConstants;       // +28: ShaderConstantTable objects of the compiler
  be<u32> vertexConstants;      // +32
};
static_assert(sizeof(SpriteShaderSet) == 36);
static_assert(std::is_trivially_copyable_v<SpriteShaderSet>);
inline constexpr u32 kSpriteShaderSetCount = 3;
inline constexpr u32 kSpriteShaderSets = 0x82532C40;
// Image texts the pixel shader's compile names: its profile, and the one
// macro (name, definition) it defines.
inline constexpr u32 kSpritePixelProfile = 0x820E46C4;
inline constexpr u32 kSpritePixelMacroName = 0x820E51B0;
inline constexpr u32 kSpritePixelMacroDefinition = 0x820E51BC;
// The constant the second matrix is uploaded under.
inline constexpr u32 kSpriteSecondMatrixName = 0x820E5220;
// Where DrawQuad builds its six 12-byte vertices {x, y, colour}.
inline constexpr u32 kSpriteStripVertices = 0x83167F48;
inline constexpr u32 kSpriteStripVertexSize = 12;
// The platform's triangle strip.
inline constexpr u32 kSpritePrimitiveTriangleStrip = 6;
// The failure the creators answer.
inline constexpr u32 kSpriteShaderFailed = 0x80004005;
SpriteShaderSet& SpriteShaderSetAt(u32 index);

namespace SpriteBatch {
inline constexpr u32 kProgramColour = 0;
inline constexpr u32 kProgramTextured = 1;
inline constexpr u32 kProgramSprites = 2;
inline constexpr u32 kProgramNone = 3;

// Takes the draw device, resets blend (0, 0, 0, 0), stencil 0 and alpha
// reference 0, builds the canvas projection and sets the transform.
void Begin(u32 matrix, u32 canvas);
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
// guest 0x824CF6E0: compiles the set's pixel shader from its text (a
// second call only adds a reference); 0, or kSpriteShaderFailed.
u32 CreatePixelShaderFromText(u32 set);
// Makes shader set m current. Least form: stores and records the set.
void SetMode(u32 m);
void SetTexture(u32 texture, u32 sampler_settings);
// x, y, width, height, colour: one four-vertex strip.
void DrawRectangle(f32 x, f32 y, f32 width, f32 height, u32 colour);
// guest 0x824D0A60: six {x, y} points as one strip in one colour, with
// set 0; without an open batch the vertices are built and not drawn.
void DrawQuad(u32 points, u32 colour);
// Ten {x, y, colour} vertices as one strip.
void DrawStrip10(u32 vertices);
void DrawTexturedRectangle(f32 x, f32 y, f32 width, f32 height, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour);
// Makes the sprite-group program current and binds the page's texture to
// sampler 0.
void BindSpriteTexture(u32 page);
// Every record of the sprite's chain of the layer as one rotated, scaled
// quad.
void DrawSpriteList(u32 sprite, u32 layer);
}  // namespace SpriteBatch
