/*
 * Chooses which level entry of a render node applies, from the distance between the active
 * camera's eye and the node's box in world space. Three guest globals steer the choice: one
 * switches it off, one sets a lowest index, one corrects the distance for field of view.
 */
#include "port/game/render/renderer/scene_node_view.h"

#include <algorithm>
#include <cmath>

#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/resources/node_hierarchy.h"
#include "port/game/render/resources/render_resource.h"

namespace {

GuestGlobal<u8> g_lod_disable("LodDisable");
GuestGlobal<be<u32>> g_lod_minimum_level("LodMinimumLevel");
// Placeholders until the image's values are known: no correction.
GuestGlobal<LodImageConstants> g_lod_constants("LodImageConstants", LodImageConstants{1.0f, 0.0f, 0.0f});

}  // namespace

u8& LodDisable() { return *g_lod_disable; }
be<u32>& LodMinimumLevel() { return *g_lod_minimum_level; }
LodImageConstants& LodConstants() { return *g_lod_constants; }

// Answers the guest address of a level entry, or 0 when the node has no branches or a count of
// zero.
u32 SceneNode::SelectLevelOfDetail(u32 node, u32 node_matrix) {
  const RenderNode& n = RenderNode::At(node);
  if (!n.link.HasBranches()) {
    return 0;  // a mesh node: +0x14 is its batch
  }
  const u32 count = n.link.objectOrCount;
  const u32 levels = n.link.branches;
  if (count == 0) {
    return 0;
  }
  // Answers the first entry, without applying the minimum level.
  if (LodDisable() != 0) {
    return levels;
  }
  const u32 camera = GetActiveCamera();
  Camera::UpdateMatrices(camera);
  const CameraBase& c = *Translate<CameraBase>(camera);

  // The box in world space: its rows through the node matrix.
  f32 b[4][4];
  const auto* m = Translate<be<f32>>(node_matrix);
  for (u32 r = 0; r < 4; ++r) {
    for (u32 col = 0; col < 4; ++col) {
      f32 sum = 0.0f;
      for (u32 k = 0; k < 4; ++k) {
        sum += f32{n.box[r][k]} * f32{m[4 * k + col]};
      }
      b[r][col] = sum;
    }
  }
  const f32 p[3] = {c.eye[0], c.eye[1], c.eye[2]};
  const f32 d[3] = {p[0] - b[3][0], p[1] - b[3][1], p[2] - b[3][2]};
  // The box's nearest point to the eye.
  f32 q[3] = {b[3][0], b[3][1], b[3][2]};
  // Rows 0 to 2 are the box's axes and row 3 its centre. Clamping finds the nearest point: with a
  // unit axis, half extent 2 and the eye 5 along it, q moves 2, leaving 3. An eye inside the box
  // gives 0.
  for (u32 k = 0; k < 3; ++k) {
    const f32 e = n.halfExtents[k];
    const f32 along = std::clamp(d[0] * b[k][0] + d[1] * b[k][1] + d[2] * b[k][2], -e, e);
    for (u32 j = 0; j < 3; ++j) {
      q[j] += along * b[k][j];
    }
  }
  const f32 v[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  const f32 squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  const f32 distance = squared > 0.0f ? std::sqrt(squared) : 0.0f;
  const LodImageConstants& k = LodConstants();
  const f32 corrected =
      std::fma(k.fovWeight * (k.distanceFactor * distance), f32{c.fieldOfView} - k.referenceFov, distance);

  // The last level is the fallback and its threshold is never read. Thresholds of 10 and 30 before
  // it send 25 to index 1 and 500 to index 2.
  u32 chosen = count - 1;
  for (u32 i = 0; i + 1 < count; ++i) {
    if (f32{Translate<RenderLevelEntry>(levels + sizeof(RenderLevelEntry) * i)->threshold} >= corrected) {
      chosen = i;
      break;
    }
  }
  // The minimum only raises the index, capped at the last entry: 5 with three levels gives 2.
  if (const u32 minimum = LodMinimumLevel(); chosen < minimum) {
    chosen = std::min(minimum, count - 1);
  }
  return levels + sizeof(RenderLevelEntry) * chosen;
}
