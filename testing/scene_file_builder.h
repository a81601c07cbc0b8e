#pragma once

// Builder of the game's version-4 scene files: a 36-byte header, 56-byte
// object records, then 1564-byte shape records, all big-endian; and writers
// of the two image tables that give scene objects their outlines (the class
// table and the shape table, 25 entries of 24 bytes each).

#include <optional>
#include <utility>
#include <vector>

#include "kit/core/types.h"
#include "testing/image_builder.h"

namespace orv::testing {

struct ScenePointXY {
  float x = 0;
  float y = 0;
};

struct SceneHeaderFields {
  tol::u32 version = 4;
  float trackLength = 0;
  tol::u8 setting16 = 0;
  float setting20 = 0;
  float setting24 = 0;
  tol::u32 colour = 0;
  // Counts written in place of the records' own (for damaged files).
  std::optional<tol::u32> objectCount;
  std::optional<tol::u32> shapeCount;
};

struct SceneObjectFields {
  tol::u8 kind = 0;
  tol::u32 classId = 0;
  float values[6] = {0, 0, 0, 0, 0, 0};  // x, y, then an extended object's parameters
  float angle = 0;
  float scale = 1;
  tol::u32 word40 = 0;
  tol::u32 identifier = 0;
  tol::u32 groupId = 0;
};

struct SceneShapeFields {
  tol::u32 identifier = 0;
  // The point count written; the points' own count when not given.
  std::optional<tol::u32> pointCount;
  std::vector<ScenePointXY> points;
  std::vector<tol::u32> members;  // a group's member identifiers
  // A link shape's words (+0x408 .. +0x420); kind 12 makes one.
  tol::u32 kind = 0;
  tol::u32 speed = 0;
  tol::u32 angle = 0;
  tol::u32 targetId = 0;
  tol::u32 word418 = 0;
  tol::u32 closed = 0;
  float x = 0;
  float y = 0;
  float z = 0;
};

class SceneFileBuilder {
 public:
  SceneFileBuilder& Header(const SceneHeaderFields& header);
  SceneFileBuilder& Object(const SceneObjectFields& object);
  SceneFileBuilder& Shape(const SceneShapeFields& shape);
  std::vector<tol::u8> Build() const;

  static constexpr tol::u32 kHeaderSize = 36;
  static constexpr tol::u32 kObjectRecordSize = 56;
  static constexpr tol::u32 kShapeRecordSize = 1564;

 private:
  SceneHeaderFields header_;
  std::vector<SceneObjectFields> objects_;
  std::vector<SceneShapeFields> shapes_;
};

// An entry of the class table or the shape table; the points are placed in
// the image by the writer.
struct SceneTableEntry {
  SceneTableEntry(tol::u32 entry_key, std::vector<ScenePointXY> entry_points, tol::u32 entry_colour = 0)
      : key(entry_key), points(std::move(entry_points)), colour(entry_colour) {}

  tol::u32 key = 0;
  std::vector<ScenePointXY> points;
  tol::u32 colour = 0;
  // The count written; the points' own count when not given.
  std::optional<tol::u32> count;
};

// Where the image keeps the tables.
inline constexpr tol::u32 kImageSceneClassTable = 0x82533B80;
inline constexpr tol::u32 kImageSceneShapeTable = 0x825334B0;
inline constexpr tol::u32 kImageSceneTableEntries = 25;

// The constants of the image the scene code reads, with the values of the
// port's own image, and where the image keeps them.
struct SceneImageConstants {
  float zero = 0.0f;                       // 0x820E3A40
  float one = 1.0f;                        // 0x820BF7A4
  float half = 0.5f;                       // 0x8252C92C, the half-extent factor
  float boundsMin = 3.40282347e38f;        // 0x820E3B2C
  float boundsMax = -3.40282347e38f;       // 0x820E3C28
  double quarterTurns = 0.63661977236758;  // 0x820E3B80, per radian
  float kind5CentreX = 1.0f;               // 0x8252BD24, also the model-scale factor
  float kind5CentreY = 0.0f;               // 0x8252C9C4
  float parallel = -1.0f;                  // 0x82527130
  float trackHeight = 0.0f;                // 0x8252C718
  float linkUnit = 1.0f;                   // 0x820E3A6C
};
inline constexpr tol::u32 kImageSceneZero = 0x820E3A40;
inline constexpr tol::u32 kImageSceneOne = 0x820BF7A4;
inline constexpr tol::u32 kImageSceneHalf = 0x8252C92C;
inline constexpr tol::u32 kImageSceneBoundsMin = 0x820E3B2C;
inline constexpr tol::u32 kImageSceneBoundsMax = 0x820E3C28;
inline constexpr tol::u32 kImageSceneQuarterTurns = 0x820E3B80;
inline constexpr tol::u32 kImageSceneKind5CentreX = 0x8252BD24;
inline constexpr tol::u32 kImageSceneKind5CentreY = 0x8252C9C4;
inline constexpr tol::u32 kImageSceneParallel = 0x82527130;
inline constexpr tol::u32 kImageSceneTrackHeight = 0x8252C718;
inline constexpr tol::u32 kImageSceneLinkUnit = 0x820E3A6C;

void WriteSceneConstants(ImageBuilder& image, const SceneImageConstants& constants);

// Writes up to 25 entries from the table's start; the rest keep key 0xFFFFFFFF
// so that no identifier a test uses meets them.
void WriteSceneTable(ImageBuilder& image, tol::u32 table, const std::vector<SceneTableEntry>& entries);

}  // namespace orv::testing
