// Playfield level files: a level from the input, held in a block of
// allocator A as the file layer leaves it, loaded into a playfield mode
// whose scene holds every piece's model. A refused file places nothing; a
// loaded one places no more pieces than its records, each on the grid.
// Emptying the scene and the board afterwards gives back every block the
// load took.

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/maths/float_constants.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "testing/definition_list_builder.h"
#include "testing/image_builder.h"

namespace {

using P = PlayfieldMode;

u32 g_mode = 0;

u32 Slot(u32 k) { return g_mode + P::kSlots + k * P::kSlotSize; }

void SetUp() {
  InitGlobalAllocators();
  InitDefaultItemMatrix();
  orv::testing::ImageBuilder image;
  image.FloatAt(kImageUnitRotation + 12, 1.0f);
  GlobalIdMap::Construct();
  // The playfield scene: every piece kind, the decorations, the slots' and
  // the effect models.
  orv::testing::DefinitionListBuilder scene(AllocateMemory);
  std::vector<u32> ids;
  for (u32 kind = 0; kind < board_constants::kPieceDefinitionCount; ++kind) {
    ids.push_back(board_constants::PieceDefinitionHashes()[kind]);
  }
  for (const u32 id : {0x046672B2u, 0xA4CCD0B1u, 0x4E288790u, 0x16EDB4C8u, 0x7F6663FDu, 0xDBEB6B74u, 0x12F50C1Bu,
                       0x3BAD1C4Eu, 0x3EEFA5BAu}) {
    ids.push_back(id);
  }
  for (const u32 id : P::kTwoPlayerSlotNames) {
    ids.push_back(id);
  }
  for (u32 k = 0; k < 3; ++k) {
    ids.push_back(P::kOnePlayerSlotNames[k]);
  }
  for (const u32 id : P::kEffectNames) {
    ids.push_back(id);
  }
  scene.AddModels(ids);
  const u32 entry = AllocateMemory(sizeof(RegistrationEntry));
  RegistrationEntry& e = *Translate<RegistrationEntry>(entry);
  e.identifier = P::kSceneKey;
  e.name = 0;
  e.object = scene.Build();
  e.dataOffset = 0;
  GlobalIdMap::Map().InsertEqual(GlobalIdMap::Map().AllocateNode(P::kSceneKey, entry));

  g_mode = AllocateMemory(P::kSize);
  tol::memory::Fill(g_mode, 0, P::kSize);
  BoardField::Init(BoardField::At(g_mode + P::kSceneGroup));
  Board::Init(g_mode + P::kBoard);
  for (u32 k = 0; k < 6; ++k) {
    ModelSlot::Init(Slot(k));
  }
  ObjectLists::Init(Translate<ObjectLists>(g_mode + P::kExtraModels));
}

// What unloading the mode gives back: the scene group's, the board's, the
// slots' and the effect models' objects, and the board's piece array.
void EmptyScene() {
  BoardField::Clear(BoardField::At(g_mode + P::kSceneGroup));
  Board::Clear(g_mode + P::kBoard);
  Board& b = Board::At(g_mode + P::kBoard);
  if (b.piecesBegin != 0u) {
    FreeMemory(b.piecesBegin);
  }
  b.piecesBegin = 0;
  b.piecesEnd = 0;
  b.piecesCapacity = 0;
  for (u32 k = 0; k < 6; ++k) {
    ModelSlot::Destroy(Slot(k));
    ModelSlot::At(Slot(k)).model = 0;
  }
  ObjectLists::DestroyAll(Translate<ObjectLists>(g_mode + P::kExtraModels));
  for (u32 e = 0; e < 3; ++e) {
    Store<u32>(g_mode + P::kEffectObjects + 4 * e, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  const orv::fuzz::HeapUsage before = orv::fuzz::UsageOfAllocatorA();
  const u32 file = orv::fuzz::InAllocatorA({data, size});
  if (file == 0) {
    return 0;
  }
  const s32 count = size >= 8 ? Load<s32>(file + 4) : 0;
  P::LoadLevelData(g_mode, file, static_cast<u32>(size), "fuzz input");

  const Board& b = Board::At(g_mode + P::kBoard);
  const u32 placed = (b.piecesEnd - b.piecesBegin) / 4;
  if (placed > static_cast<u32>(count > 0 ? count : 0)) {
    orv::fuzz::Fail(fmt::format("{} pieces placed from {} records", placed, count));
  }
  for (u32 at = b.piecesBegin; at != b.piecesEnd; at += 4) {
    const BoardPiece& p = BoardPiece::At(Load<u32>(at));
    if (p.column >= kBoardColumns || p.row >= kBoardRows) {
      orv::fuzz::Fail(fmt::format("a piece stands at ({}, {}), off the grid", p.column, p.row));
    }
  }

  FreeMemory(file);
  EmptyScene();
  if (const orv::fuzz::HeapUsage now = orv::fuzz::UsageOfAllocatorA(); !(now == before)) {
    orv::fuzz::Fail(fmt::format("a level load left {} bytes in {} blocks (was {} in {})", now.bytes, now.blocks,
                                before.bytes, before.blocks));
  }
  return 0;
}
