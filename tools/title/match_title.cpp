/*
 * Builds in memory the files a match is played from: the world, the sprite sheet's three files and
 * the stage scene. Files() gathers them as name and bytes pairs, and each part can also be built
 * alone, as the tests do to compare sizes. Nothing is kept between calls: the bytes follow from
 * the constants in the header and the builders. The parts meet through names and identifiers the
 * match looks up, so those must stay equal to the constants the match code uses.
 */
#include "tools/title/match_title.h"

#include <bit>

#include "platform/gpu/gpu_types.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_records.h"
#include "port/game/world/ui/ui_chunk_tags.h"
#include "testing/model_table_builder.h"
#include "testing/world_file_builder.h"
#include "tools/chunkfile/chunk_file_builder.h"

namespace orv::title::match {

std::vector<tol::u8> WorldFile() {
  orv::testing::WorldFileFields f;
  f.columns = kColumns;
  f.rows = kRows;
  f.timeLimit = kTimeLimitSeconds;
  // One byte per cell: 4 / 2 * (2 * 3 - 1) = 10 for the four by three grid.
  f.cellFlags.assign(kCellCount, kCellByte);
  // Settings words 8 to 11, the last four the file gives.
  for (tol::u32 i = 0; i < 4; ++i) {
    // The rectangle's floats go in as their bit patterns, not converted to integers; entry 5 of
    // the array is settings word 8.
    f.settingWords[5 + i] = std::bit_cast<tol::u32>(kDesignRect[i]);
  }
  orv::testing::WorldNodeRecord marker;
  marker.kind = 0;
  marker.data = {0};
  f.nodes.push_back(marker);
  orv::testing::WorldNodeRecord item;
  item.kind = 1;
  item.classByte = 1;
  item.column = 1;
  item.row = 1;
  f.nodes.push_back(item);
  // Class 3, variant 0: takes units; occupies no cell, holds two.
  orv::testing::WorldNodeRecord taker;
  taker.kind = 2;
  // The class sits above the two low bits, which hold the variant: 3 << 2 is 12, class 3 with
  // variant 0.
  taker.classByte = 3 << 2;
  taker.column = 2;
  taker.row = 1;
  taker.data = {0, 0};
  // These words follow the two bytes set above, so the order matters; the third word is the two
  // units it holds.
  for (tol::u32 word : {0u, 0u, 2u, 0u, 0u}) {
    orv::testing::AppendWorldU32(taker.data, word);
  }
  f.nodes.push_back(taker);
  return orv::testing::WorldFile(f);
}

namespace {

// The page's data lies at the start of the texture file's second half, as
// the front end's textures do.
constexpr tol::u32 kSheetDataOffset = kSheetPageWidth * kSheetPageHeight * 4;
static_assert(kSheetDataOffset % gpu_fetch::kDataAlignment == 0);

// One texture, then a sprite per model part {key, corners clockwise from the
// top left, texture 0}.
front_end::Payload SheetTextures() {
  constexpr tol::u32 kSprites = synthetic_title::kPartSpriteCount;
  // Three leading words make 12 bytes, and each sprite takes ten words, 40 bytes. With 37 sprites
  // the table starts at 1492 and the texture header at 1500, so a field added below must be
  // counted here too.
  constexpr tol::u32 kTable = 12 + 40 * kSprites;
  constexpr tol::u32 kHeader = kTable + 8;
  front_end::Payload p;
  p.U32(kSprites).U32(1).Address(kTable);
  constexpr float kSpan = static_cast<float>(kSheetCell) / static_cast<float>(kSheetPageWidth);
  for (tol::u32 i = 0; i < kSprites; ++i) {
    // Sprite 27 is in column 3, row 3, so its corner is (0.375, 0.375) and its far corner (0.5,
    // 0.5). The page has room for 64 cells.
    const float u0 = static_cast<float>(i % kSheetColumns) * kSpan;
    const float v0 = static_cast<float>(i / kSheetColumns) * kSpan;
    p.U32(synthetic_title::PartSpriteKey(i)).F32(u0).F32(v0).F32(u0 + kSpan).F32(v0);
    p.F32(u0 + kSpan).F32(v0 + kSpan).F32(u0).F32(v0 + kSpan).U32(0);
  }
  p.Address(kHeader).U32(kSheetDataOffset);
  front_end::TextureHeader(p, kSheetPageWidth, kSheetPageHeight);
  return p;
}

std::vector<tol::u8> SheetTextureFile() {
  std::vector<tol::u8> file(2 * kSheetDataOffset);
  // The first term alone repeats every 256 bytes, the size of a 64-texel row; the shifted term
  // adds 4 per row, so byte 0 is 0 and byte 256 is 4.
  for (tol::u32 i = 0; i < file.size(); ++i) file[i] = static_cast<tol::u8>(i * 17 + (i >> 6));
  return file;
}

}  // namespace

std::vector<front_end::File> SheetFiles() {
  tools::AssetChunkFileBuilder chunks;
  const front_end::Payload textures = SheetTextures();
  // The relocations go with the payload because its address fields hold offsets within it.
  chunks.Add(kUiTextureChunkTag, front_end::Padded(textures), textures.relocations());
  const std::string name(kSheetBundle);
  return {{name + ".sca", chunks.primary()}, {name + ".scb", chunks.companion()}, {name + ".tex", SheetTextureFile()}};
}

namespace {

orv::testing::RenderResourceBuilder::Mesh StageMesh() {
  orv::testing::RenderResourceBuilder::Mesh mesh;
  const float h = kStageMeshHalfSize;
  mesh.vertices = {{{-h, -h, 0}, {0, 0, 1}, {0, 1}},
                   {{h, -h, 0}, {0, 0, 1}, {1, 1}},
                   {{h, h, 0}, {0, 0, 1}, {1, 0}},
                   {{-h, h, 0}, {0, 0, 1}, {0, 0}}};
  // Both triangles run counter-clockwise seen from +z, in agreement with the normals.
  mesh.indices = {0, 1, 2, 0, 2, 3};
  mesh.material.name = kStageMaterialName;
  // A one-sided card: its back faces are culled (face mode 2 would draw
  // both), so only its front, which faces the stage's camera, shows.
  mesh.material.faceMode = kStageFaceMode;
  mesh.material.textureName = kStageTextureName;
  mesh.material.textureWidth = kStageTextureSize;
  mesh.material.textureHeight = kStageTextureSize;
  return mesh;
}

}  // namespace

std::vector<tol::u8> StageSceneFile() {
  using Builder = orv::testing::RenderResourceBuilder;
  auto root = [](tol::u32 id) {
    Builder::Node node;
    node.id = id;
    node.flags = kRenderNodeMeshFlag;
    node.mesh = StageMesh();
    return node;
  };
  std::vector<Builder> resources;
  Builder::Node stage = root(match_flow::kStageNameA);
  // Links and the camera's node are indices in the order of the AddNode calls below: stage 0, eye
  // 1, turned 2. Reordering those calls means changing these numbers.
  stage.firstChild = 1;
  Builder::Node eye;
  eye.translation = {0, 0, kStageCameraDistance};
  eye.nextSibling = 2;
  Builder::Node turned = root(0);
  turned.translation = {kStageTurnedCardOffset, 0, 0};
  // A quaternion with only y set, w last: half a turn about y.
  turned.rotation = {0, 1, 0, 0};
  resources.push_back(Builder().AddNode(stage).AddNode(eye).AddNode(turned).CameraDefinitions(
      {{.id = kStageCameraId, .node = 1, .fieldOfView = kStageCameraFieldOfView}}));
  for (tol::u32 i = 0; i < kOverlaySlotCount; ++i) {
    // Each overlay slot gets a resource of its own, with consecutive identifiers from the base.
    resources.push_back(Builder().AddNode(root(match_flow::kOverlayNameBase + i)));
  }
  orv::testing::ModelTableBuilder table;
  table.Add(kStageTableId, "hud", resources);
  return table.Stored();
}

std::vector<front_end::File> Files() {
  std::vector<front_end::File> files = SheetFiles();
  files.push_back({kSceneName, WorldFile()});
  files.push_back({kStageSceneName, StageSceneFile()});
  return files;
}

}  // namespace orv::title::match
