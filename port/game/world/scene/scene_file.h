#pragma once

// The records of a version-4 scene file, as the loader reads them in place
// from the loaded image: a 36-byte header, then the object records and, right
// after them, the shape records. Everything is big-endian.

#include <type_traits>

#include "port/game/world/scene/scene_polygon.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kSceneFileVersion = 4;

struct SceneFileHeader {
  be<u32> version;      // +0
  be<u32> objectCount;  // +4
  be<u32> shapeCount;   // +8
  be<f32> trackLength;  // +12
  u8 setting16;         // +16: widened into the area's header setting
  u8 pad17[3];
  be<f32> setting20;  // +20
  be<f32> setting24;  // +24
  be<u32> colour;     // +28: ARGB, 0 for the default
  be<u32> word32;     // +32
};
static_assert(sizeof(SceneFileHeader) == 36);
static_assert(std::is_trivially_copyable_v<SceneFileHeader>);

struct SceneObjectRecord {
  u8 kind;  // +0
  u8 pad01[3];
  be<u32> classId;     // +4: base kinds
  be<f32> values[6];   // +8: x, y (base kinds); an extended object's six parameters
  be<f32> angle;       // +32: an extended object's duration
  be<f32> scale;       // +36: an extended object's trigger position
  be<u32> word40;      // +40: extended kinds
  be<u32> word44;      // +44
  be<u32> identifier;  // +48
  be<u32> groupId;     // +52: base kinds
};
static_assert(sizeof(SceneObjectRecord) == 56);
static_assert(offsetof(SceneObjectRecord, classId) == 4 && offsetof(SceneObjectRecord, word40) == 40);
static_assert(offsetof(SceneObjectRecord, identifier) == 48);
static_assert(std::is_trivially_copyable_v<SceneObjectRecord>);

// The words a link-shape record keeps where a group keeps its members.
struct SceneLinkShapeWords {
  be<u32> speed;     // +0x408: a count of link units
  be<u32> angle;     // +0x40C: likewise
  be<u32> targetId;  // +0x410
  be<u32> word414;   // +0x414
  be<u32> word418;   // +0x418
  be<u32> closed;    // +0x41C
  be<u32> kind;      // +0x420: 12 for a link shape; a group's seventh member
};

struct SceneShapeRecord {
  be<u32> identifier;                        // +0x000
  be<u32> pointCount;                        // +0x004
  ScenePoint points[kScenePolygonCapacity];  // +0x008
  union {
    be<u32> members[128];  // +0x408: a group's member identifiers, 0 = empty
    SceneLinkShapeWords link;
  };
  be<f32> x;        // +0x608
  be<f32> y;        // +0x60C
  be<f32> z;        // +0x610
  be<u32> word614;  // +0x614: the loader clears it in the image
  be<u32> word618;  // +0x618: likewise
};
static_assert(sizeof(SceneShapeRecord) == 1564);
static_assert(offsetof(SceneShapeRecord, members) == 0x408 && offsetof(SceneShapeRecord, x) == 0x608);
static_assert(offsetof(SceneShapeRecord, link) + offsetof(SceneLinkShapeWords, kind) == 0x420);
static_assert(std::is_trivially_copyable_v<SceneShapeRecord>);

// The bytes a file of these counts needs, in 64 bits so no count wraps.
inline u64 SceneFileSize(u32 objects, u32 shapes) {
  return sizeof(SceneFileHeader) + u64{objects} * sizeof(SceneObjectRecord) + u64{shapes} * sizeof(SceneShapeRecord);
}

// The resource kind scene files are acquired as.
inline constexpr u32 kSceneFileResourceKind = 1;
