#pragma once

// Start-up steps and queries of the debug and quad drawers, and the
// primitive table check.

#include "port/game/render/draw/quad_renderer.h"
#include "port/generated/default/orvendrake_pch.h"

// A four-float vector argument, as the callers pass box sizes.
struct DebugVector {
  f32 x = 0, y = 0, z = 0, w = 0;
};

// The debug drawer's vertex lists: per slot a count, one capacity, and the
// two halves of one block. Slot 1 takes what game logic adds during a step,
// slot 0 everything else.
inline constexpr u32 kDebugWorldTriangles = 0x8307D7A0;
inline constexpr u32 kDebugWorldLines = 0x8307D7B4;
inline constexpr u32 kDebugScreenTriangles = 0x8307D7C8;
inline constexpr u32 kDebugScreenLines = 0x8307D7DC;
inline constexpr u32 kDebugShapeCount = 0x8267CA10;  // u32 per slot
inline constexpr u32 kDebugCurrentSlot = 0x8267CA18;
inline constexpr u32 kDebugConstantTable = 0x8267CA1C;
inline constexpr u32 kDebugShaderRecords = 0x82532BE8;
// Image texts: the text that ends the record table, and the name of the
// matrix constant every record's vertex shader declares.
inline constexpr u32 kDebugEndMarkerText = 0x8209B604;
inline constexpr u32 kDebugMatrixName = 0x820E3E5C;
// Every record's source is compiled with this length.
inline constexpr u32 kDebugShaderTextLength = 1011;
inline constexpr u32 kDebugShaderFailed = 0x80004005;
inline constexpr u32 kDebugSlotCount = 2;
inline constexpr u32 kDebugShapesPerSlot = 65536;
// Lines one slot of the world line list holds.
inline constexpr u32 kDebugLineCapacity = 65535 / 2;
// Image data of the box and sphere producers: the box-edge table, whose 24
// entries pair corner numbers into the twelve edges (the line-list box reads
// them as 32-bit words, the drawn box as 16-bit indices), and the sphere's
// angles: the first ring's polar angle, the step of both angles, the polar
// end, the first segment's azimuth (a double) and the azimuth end.
inline constexpr u32 kDebugBoxEdgeTable = 0x820E3710;
inline constexpr u32 kDebugBoxEdgeCount = 24;
inline constexpr u32 kDebugBoxCornerCount = 8;
inline constexpr u32 kDebugSphereStartAngle = 0x820E3A40;
inline constexpr u32 kDebugSphereAngleStep = 0x820E3C90;
inline constexpr u32 kDebugSpherePolarEnd = 0x820BBA14;
inline constexpr u32 kDebugSphereRingStart = 0x820E3A98;  // f64
inline constexpr u32 kDebugSphereRingEnd = 0x820BBDC4;
// The drawn box's index format: bit 2 clear, 16-bit indices.
inline constexpr u32 kDebugBoxIndexFormat = 1;

// The world vertex: position and a packed colour.
struct DebugVertex {
  be<f32> x;
  be<f32> y;
  be<f32> z;
  be<u32> colour;
};
static_assert(sizeof(DebugVertex) == 16);

// The screen vertex: pixel position x, y and a packed colour.
struct DebugScreenVertex {
  be<f32> x;
  be<f32> y;
  be<u32> colour;
};
static_assert(sizeof(DebugScreenVertex) == 12);

// One shape record: kind 0 a box (two corners and a colour), kind 1 a mesh;
// other kinds are skipped when drawing.
struct alignas(16) DebugShapeItem {
  be<u32> kind;  // +0
  u8 padding[12];
  union {
    struct {
      be<f32> cornerA[4];  // +16
      be<f32> cornerB[4];  // +32
      be<u32> colour;      // +48
    } box;
    struct {
      be<u32> vertexBuffer;   // +16
      be<u32> indexBuffer;    // +20, 0 for none
      be<u32> triangleCount;  // +24
      u8 wireframe;           // +28
    } mesh;
  };
};
static_assert(sizeof(DebugShapeItem) == 64);

// A record of the shader table the drawer draws with: record 0 for screen
// geometry, record 1 for world geometry, meshes and boxes.
struct DebugShaderRecord {
  be<u32> vertexElements;  // +0
  be<u32> sourceText;      // +4
  be<u32> vertexEntry;     // +8
  be<u32> pixelEntry;      // +12
  be<u32> vertexLayout;    // +16
  be<u32> vertexShader;    // +20
  be<u32> pixelShader;     // +24

  // 0, or kDebugShaderFailed; an object already made gains a reference.
  static u32 CreateVertexShader(u32 record);
  static u32 CreatePixelShader(u32 record);
  // Adds a reference to the record's layout, or makes it from the element
  // array; 0, or kDebugShaderFailed with the field left 0 so that the next
  // call tries again.
  static u32 AcquireVertexLayout(u32 record);
};
static_assert(sizeof(DebugShaderRecord) == 28);

namespace DebugDraw {
// Creates the shader records' objects and the vertex lists' storage;
// always answers 1.
u32 Init();
// Appends a wire sphere of horizontal rings to the world lines, one
// segment at a time through AddLine, so a nearly full slot takes part of it.
void AddSphere(f32 x, f32 y, f32 z, f32 radius, u32 color);
// Appends a line between two points (x, y, z of the four-float vectors at
// the given guest addresses) to the current slot's world lines; a full
// slot drops it.
void AddLine(u32 from, u32 to, u32 colour_from, u32 colour_to);
void SetCurrentSlot(u32 slot);
// Empties one slot of every list and of the shape records.
void ResetSlot(u32 slot);
void SetStreamSource(u32 device, u32 stream, u32 buffer, u32 offset, u32 stride);
// Appends the twelve edges of the box of the given half extents, placed by
// the inner record's leading 4x4 matrix and then by the outer matrix, to the
// current slot's world lines: 24 vertices, or none when they do not fit.
void AddBox(u32 outer, u32 inner, u32 color, DebugVector half_extents);
// Draws both slots over the current view and restores six of the
// caller's states.
void Render();
void DrawMeshItem(u32 vertex_buffer, u32 index_buffer, u32 triangle_count, u8 wireframe);
// Draws the axis-aligned box between two corners at once, with shader
// record 1 and depth, stencil and culling off; leaves depth test and write
// on and cull mode 2.
void DrawAlignedBox(u32 corner_a, u32 corner_b, u32 colour);
// The shape records of a slot (0 until Init made them).
u32 ShapeItems(u32 slot);
}  // namespace DebugDraw

// guest 0x8267CFC5: while not 0, scene outlines also draw their bounds.
u8& DebugDrawBoundsSwitch();

// Checks three primitive descriptors.
void InitPrimitiveTable();
