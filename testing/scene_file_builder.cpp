/*
 * Builds scene files in memory and writes outline tables and constants into a test image. The
 * setters only store what they are given, in call order; Build then lays it all out in one pass as
 * header, objects and shapes, each record padded to a fixed size so that a reader can step by
 * offset. The two image writers share no state with the builder and work straight on the image
 * passed in.
 */
#include "testing/scene_file_builder.h"

#include "testing/chunk_stream_builder.h"

namespace orv::testing {

SceneFileBuilder& SceneFileBuilder::Header(const SceneHeaderFields& header) {
  header_ = header;
  return *this;
}

SceneFileBuilder& SceneFileBuilder::Object(const SceneObjectFields& object) {
  objects_.push_back(object);
  return *this;
}

SceneFileBuilder& SceneFileBuilder::Shape(const SceneShapeFields& shape) {
  shapes_.push_back(shape);
  return *this;
}

std::vector<tol::u8> SceneFileBuilder::Build() const {
  ByteWriter out;
  out.U32(header_.version)
      .U32(header_.objectCount.value_or(static_cast<tol::u32>(objects_.size())))
      .U32(header_.shapeCount.value_or(static_cast<tol::u32>(shapes_.size())))
      .F32(header_.trackLength)
      .U8(header_.setting16)
      .Zeros(3)
      .F32(header_.setting20)
      .F32(header_.setting24)
      .U32(header_.colour)
      .U32(0);
  for (const SceneObjectFields& o : objects_) {
    out.U8(o.kind).Zeros(3).U32(o.classId);
    for (float v : o.values) {
      out.F32(v);
    }
    out.F32(o.angle).F32(o.scale).U32(o.word40).U32(0).U32(o.identifier).U32(o.groupId);
  }
  for (const SceneShapeFields& s : shapes_) {
    const tol::u32 start = out.size();
    out.U32(s.identifier).U32(s.pointCount.value_or(static_cast<tol::u32>(s.points.size())));
    // The point area has 128 pairs whatever the input: 3 points give 3 pairs and 125 zero pairs.
    // Points past the 128th are not written, though the default count still includes them.
    for (size_t i = 0; i < 128; ++i) {
      const ScenePointXY p = i < s.points.size() ? s.points[i] : ScenePointXY{};
      out.F32(p.x).F32(p.y);
    }
    if (s.kind == 12) {
      // 7 words and 121 zero words fill the same 128 words as the member list below, so the
      // position starts at +0x608 in both cases.
      out.U32(s.speed).U32(s.angle).U32(s.targetId).U32(0).U32(s.word418).U32(s.closed).U32(s.kind).Zeros(121 * 4);
    } else {
      for (size_t i = 0; i < 128; ++i) {
        out.U32(i < s.members.size() ? s.members[i] : 0);
      }
      if (s.kind != 0) {
        // Members start at +0x408, so +0x420 is index 6. The patch must follow the list, as it
        // replaces the word written there.
        out.PatchU32(start + 0x420, s.kind);  // a group's seventh member word
      }
    }
    out.F32(s.x).F32(s.y).F32(s.z).U32(0xAAAAAAAA).U32(0xBBBBBBBB);
  }
  return out.bytes();
}

void WriteSceneConstants(ImageBuilder& image, const SceneImageConstants& c) {
  image.FloatAt(kImageSceneZero, c.zero);
  image.FloatAt(kImageSceneOne, c.one);
  image.FloatAt(kImageSceneHalf, c.half);
  image.FloatAt(kImageSceneBoundsMin, c.boundsMin);
  image.FloatAt(kImageSceneBoundsMax, c.boundsMax);
  image.DoubleAt(kImageSceneQuarterTurns, c.quarterTurns);
  image.FloatAt(kImageSceneKind5CentreX, c.kind5CentreX);
  image.FloatAt(kImageSceneKind5CentreY, c.kind5CentreY);
  image.FloatAt(kImageSceneParallel, c.parallel);
  image.FloatAt(kImageSceneTrackHeight, c.trackHeight);
  image.FloatAt(kImageSceneLinkUnit, c.linkUnit);
}

void WriteSceneTable(ImageBuilder& image, tol::u32 table, const std::vector<SceneTableEntry>& entries) {
  for (tol::u32 i = 0; i < kImageSceneTableEntries; ++i) {
    // Entry 2 starts at table + 48, with its key at table + 60.
    const tol::u32 entry = table + i * 24;
    if (i >= entries.size()) {
      for (tol::u32 w = 0; w < 6; ++w) {
        image.WordAt(entry + w * 4, w == 3 ? 0xFFFFFFFFu : 0u);
      }
      continue;
    }
    const SceneTableEntry& e = entries[i];
    tol::u32 points = 0;
    if (!e.points.empty()) {
      // Each point takes 8 bytes, x then y. An entry without points reserves nothing and keeps
      // address 0.
      points = image.Reserve(static_cast<tol::u32>(e.points.size() * 8), 8);
      for (size_t p = 0; p < e.points.size(); ++p) {
        image.FloatAt(points + static_cast<tol::u32>(p * 8), e.points[p].x);
        image.FloatAt(points + static_cast<tol::u32>(p * 8) + 4, e.points[p].y);
      }
    }
    image.WordAt(entry, points);
    image.WordAt(entry + 4, 0);
    image.WordAt(entry + 8, e.count.value_or(static_cast<tol::u32>(e.points.size())));
    image.WordAt(entry + 12, e.key);
    image.WordAt(entry + 16, e.colour);
    image.WordAt(entry + 20, 0);
  }
}

}  // namespace orv::testing
