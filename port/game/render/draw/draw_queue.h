#pragma once

// The two-dimensional draw queue and its render context, as far as start-up,
// the system object's frame presentation and the widgets use them.

#include <type_traits>

#include "port/game/render/matrix/vector_lanes.h"
#include "port/generated/default/orvendrake_pch.h"

// The two-dimensional render context shared with the overlay states and the
// system object (the start-up's "render context").
struct DrawQueueContext {
  be<u32> device;  // +0x00
  u8 wideScreen;   // +0x04: copied from the system object at start-up
  u8 padding[3];
  be<s32> sizeA;          // +0x08
  be<s32> sizeB;          // +0x0C
  be<u32> counter;        // +0x10: advanced by the layout update
  be<u32> outputTexture;  // +0x14: the current output target's colour texture; bound to sampler 2 by flushes
};
static_assert(sizeof(DrawQueueContext) == 24);
static_assert(offsetof(DrawQueueContext, outputTexture) == 0x14);
static_assert(std::is_trivially_copyable_v<DrawQueueContext>);

DrawQueueContext& RenderContext();

// One queued item (the stride of the item array). Quad kinds 1 to 5 draw
// `count` quads from `firstVertex`; kind 6 is a mesh with its own stream;
// kind 7 hands drawing back to a widget's hook.
struct DrawQueueItem {
  be<u32> texture;       // +0: sampler 0 for kinds 2 to 6
  be<u32> texture2;      // +4: sampler 1 for kind 5
  be<s32> kind;          // +8
  be<u32> blendMode;     // +12: 0 alpha, 1 additive, 2 subtractive, else unchanged
  be<u32> mask;          // +16: 0 = clipped to the region's rectangle
  be<u32> firstVertex;   // +20
  be<u32> count;         // +24: quads (low 30 bits), or a mesh's vertices
  be<u32> unused28;      // +28
  be<u32> vertexBuffer;  // +32: kind 6 from here to the matrix
  be<u32> vertexLayout;  // +36
  be<u32> vertexShader;  // +40
  be<u32> pixelShader;   // +44
  be<u32> stride;        // +48
  be<u32> source;        // +52: the mesh's SpriteFrame
  u8 unused56[8];        // +56
  be<f32> matrix[16];    // +64
  be<u32> region;        // +128: the item's ScreenRegion
  be<u32> widget;        // +132: kind 7's widget
  u8 unused136[8];       // +136
};
static_assert(sizeof(DrawQueueItem) == 144);
static_assert(offsetof(DrawQueueItem, kind) == 8 && offsetof(DrawQueueItem, count) == 24);
static_assert(offsetof(DrawQueueItem, source) == 52 && offsetof(DrawQueueItem, matrix) == 64);
static_assert(offsetof(DrawQueueItem, region) == 128 && offsetof(DrawQueueItem, widget) == 132);
static_assert(std::is_trivially_copyable_v<DrawQueueItem>);

// One vertex of the frame vertex area and of the queue's stream. The queue
// maps x and y through the item's region; the rest is the producers'.
struct QueueVertex {
  be<f32> x;       // +0
  be<f32> y;       // +4
  be<f32> z;       // +8
  be<f32> u;       // +12
  be<f32> v;       // +16
  be<u32> colour;  // +20: a, r, g, b from the top byte down
  be<f32> uMin;    // +24: the first texture's frame
  be<f32> uMax;    // +28
  be<f32> vMin;    // +32
  be<f32> vMax;    // +36
  be<f32> u2;      // +40: the second texture
  be<f32> v2;      // +44
};
static_assert(sizeof(QueueVertex) == 48);
static_assert(offsetof(QueueVertex, colour) == 20 && offsetof(QueueVertex, u2) == 40);

// The fields of a widget's screen region (its layout) the queue reads.
inline constexpr u32 kRegionElementScaleX = 52;
inline constexpr u32 kRegionElementScaleY = 56;
inline constexpr u32 kRegionVertexScaleX = 60;
inline constexpr u32 kRegionVertexScaleY = 64;
inline constexpr u32 kRegionVertexOffsetX = 68;
inline constexpr u32 kRegionVertexOffsetY = 72;
inline constexpr u32 kRegionClipLeft = 76;

// An image's sub-rectangle within a texture (the sprite widgets' record).
struct SpriteFrame {
  be<u32> tag;         // +0
  be<f32> corners[8];  // +4: (u, v) of corners 0 to 3
  be<s32> width;       // +36: texels of the texture's first level
  be<s32> height;      // +40
  be<u32> extra;       // +44
  be<u32> texture;     // +48

  // Clears the words, size and texture; the corners take the image's zero.
  static void Reset(u32 frame);
  // Reset, then Assign.
  static void Construct(u32 frame, u32 description);
  // The tag, the eight corner values and the extra word from a
  // description that holds them in that order.
  static void Assign(u32 frame, u32 description);
  // The texture and the size of its first level.
  static void SetTexture(u32 frame, u32 texture);
};
static_assert(sizeof(SpriteFrame) == 52);
static_assert(std::is_trivially_copyable_v<SpriteFrame>);
static_assert(offsetof(SpriteFrame, width) == 36 && offsetof(SpriteFrame, texture) == 48);

inline constexpr u32 kDrawQueueItems = 0x83082C30;
inline constexpr u32 kDrawQueueCount = 0x8267D030;
// The copy of the last item added, right after the array: quads merge
// against it.
inline constexpr u32 kDrawQueueCurrentItem = 0x8315AC30;
inline constexpr u32 kDrawQueueCapacity = 6144;
static_assert(kDrawQueueItems + kDrawQueueCapacity * sizeof(DrawQueueItem) == kDrawQueueCurrentItem);
// Two buffers of this many vertices, one per frame in turn.
inline constexpr u32 kDrawQueueVertices = 24576;
inline constexpr u32 kDrawQueueBufferBytes = kDrawQueueVertices * sizeof(QueueVertex);
static_assert(kDrawQueueBufferBytes == 1179648);
inline constexpr s32 kDrawQueueHookItem = 7;
inline constexpr s32 kDrawQueueMeshItem = 6;
inline constexpr u32 kDrawQueueMeshStride = 24;
// The template item's blend mode: no real item has it, so nothing merges
// into a frame's start.
inline constexpr u32 kDrawQueueTemplateBlend = 0xFF000000;

namespace DrawItem {
// Copies the words the queue uses (not 28, 56..63, 136..143).
void Copy(u32 destination, u32 source);
}  // namespace DrawItem

// The buffer items' layout and shaders, made by BufferItemShaders::Create
// (buffer_item_shaders.h) and copied into every buffer (mesh) item.
struct MeshItemShaders {
  be<u32> layout;        // +0
  be<u32> vertexShader;  // +4
  be<u32> pixelShader;   // +8
};
static_assert(sizeof(MeshItemShaders) == 12);
MeshItemShaders& QueueMeshShaders();

namespace DrawQueue {
// Starts the frame's queue: no items, the ring's current buffer locked
// as the frame vertex area and the template item.
void BeginFrame();
// BeginFrame, then the settings word to -1.
void BeginFrameReset();
// Binds the queue's layout, first vertex shader, overlay states and
// projection, then draws and empties the queued items.
void Flush();
// The flush's draw loop: closes the frame's buffer, draws every item in
// order and turns the ring when there were items.
void DrawItems();
// The colour the widget routines draw with.
void SetColour(f32 red, f32 green, f32 blue, f32 alpha);
// The settings' flag to 1 and word to -1; answers the settings record.
u32 ResetSettings();
// Queues one quad of four QueueVertex records at `vertices`, merged into
// the last item when texture, kind, blend mode, mask and region match.
void AddQuad(u32 vertices, u32 texture, u32 texture2, s32 kind, u32 blend_mode, u32 mask, u32 region);
// A quad's four QueueVertex records as the caller holds them on the host,
// in host order, a lane per vertex where the vertices differ.
struct HostQuad {
  vector_lanes::Lanes x, y, u, v;
  vector_lanes::LaneBits limits;     // uMin, uMax, vMin, vMax
  vector_lanes::LaneBits second[4];  // lanes 0 and 1: u2, v2
  u32 colour = 0;
  f32 z = 0;
};
// A quad's four records in guest byte order but for x and y, which each
// placement gives: what the quads of one glyph share. Word j of vertex i
// is lane j % 4 of words[i][j / 4].
struct QuadWords {
  vector_lanes::LaneBits words[4][3];
};
QuadWords WordsOf(const HostQuad& quad);
// A quad by its corners' x and y (host order) over kept words.
struct PlacedQuad {
  vector_lanes::Lanes x, y;
  const QuadWords* words = nullptr;
};
// The quad's records, unscaled, to `to` (the text's glyph quad).
void StorePlacedQuad(const PlacedQuad& quad, u32 to);
// AddQuad of each of n quads the caller built on the host (a text's
// glyphs), in order: the same checks, merging and queued vertices, without
// reading them back.
void AddPlacedQuads(const PlacedQuad* quads, u32 n, u32 texture, u32 texture2, s32 kind, u32 blend_mode, u32 mask,
                    u32 region);
// guest 0x8242CF90: queues a hook item: the widget draws itself there.
void AddItem(u32 blend_mode, u32 mask, u32 region, u32 widget);
// Queues a mesh with its own stream, drawn additively with its matrix.
void AddMeshItem(u32 vertex_buffer, u32 source, u32 vertex_count, const f32 (&matrix)[16], u32 region);
// Creates the two frame vertex buffers.
void CreateVertexBuffers();
// The four vertex shaders, the five pixel shaders and the vertex layout,
// then the vertex buffers; what fails stays 0, with a log line.
void CreateShaders();
// The full-screen shaders, then CreateShaders.
void CreateResources();
// The queued items.
u32 Count();
u32 VertexCount();
// The frame's vertex area (0 outside a frame) and the ring's buffers.
u32 FrameVertexArea();
u32 VertexBuffer(u32 index);
u32 RingIndex();
const DrawQueueItem& Item(u32 index);
const DrawQueueItem& CurrentItem();
const QueueVertex& Vertex(u32 index);
// Every item queued since start-up, however often the queue was emptied:
// the difference over a frame is the items that frame queued.
u32 QueuedTotal();
}  // namespace DrawQueue
