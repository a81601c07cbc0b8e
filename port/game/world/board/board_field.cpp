/*
 * Builds, animates and draws a playing field whose state sits in one BoardField record. Setup
 * makes the models from a definition, reads two corner vectors and derives the cell metrics from
 * them. The models hang in the field's lists, which draw, update and destroy them, while the named
 * members keep plain 32-bit addresses of the same objects, 0 for none. Start plays the opening
 * tracks, Update moves on to the loops as animators fall idle and picks the active handle from
 * model D's progress, and Finish sets the flag that lets Update play the closing. Init has to come
 * before Setup, which pushes onto the list heads.
 */
#include "port/game/world/board/board_field.h"

#include <cmath>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/components/object_overlay.h"
#include "port/game/render/instance/id_table.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/field_constants.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"

namespace {

// Node hashes of the field definition.
namespace field_node {
constexpr u32 kChildren = 0xC62EA9F3;
constexpr u32 kModelA = 0xAA9E0628;
constexpr u32 kModelB = 0x2C46A8C1;
constexpr u32 kModelBTen = 0xA65C9189;
constexpr u32 kModelD = 0x977FDFC9;
constexpr u32 kModelE = 0x91D336DD;
constexpr u32 kModelF = 0xE6830F6D;
constexpr u32 kSlot1 = 0xBFD6D174;
constexpr u32 kSlot2 = 0xED81C767;
constexpr u32 kSlot3 = 0xCA6F0869;
constexpr u32 kModelG = 0x50E37AE1;
constexpr u32 kModelH = 0x4A198DC9;
constexpr u32 kModelHVariant = 0x7D6FD5DD;
constexpr u32 kModelI = 0x6013A111;
constexpr u32 kModelJ = 0x19238F23;
constexpr u32 kLinkNode1 = 0xD5D00D47;
constexpr u32 kLinkNode2 = 0x3400AEA3;
}  // namespace field_node

// The node of model C and the corner locators it carries, by field size.
struct CornerHashes {
  u32 node;
  u32 cornerA;
  u32 cornerB;
};
// Chosen for exactly 12 columns; 10 or another count takes the set below.
constexpr CornerHashes kTwelveColumnCorners{0xCBF841FE, 0x00B18ADD, 0xC010B435};
constexpr CornerHashes kOtherCorners{0x2FCB9318, 0xFCBB6690, 0x119E9BD5};

// A locator node: its entry count, the table of entry pointers (an entry's
// name hash at +8) and the table of 16-byte vectors, one per entry.
constexpr u32 kLocatorCountOffset = 8;
constexpr u32 kLocatorEntriesOffset = 12;
constexpr u32 kLocatorVectorsOffset = 16;
constexpr u32 kLocatorEntryHashOffset = 8;

// Byte +88 of a marker model's first render instance.
constexpr u32 kInstanceMarkerByte = 88;
// The table model J's first instance refers to.
constexpr u32 kInstanceTableOffset = 68;

constexpr u32 kLinkColour = 0x6040FFFF;

// Gives 0 both for model 0 and for a model whose component is 0, so one test of the result covers
// both cases.
u32 Animator(u32 model) { return model != 0 ? static_cast<u32>(ModelObject::At(model).component) : 0u; }

// The animator's play operation, when the model has an animator.
void Play(u32 model, u32 track, u32 repeat, f32 first, f32 second, f32 third) {
  if (const u32 animator = Animator(model); animator != 0) {
    // The animator takes repeat between the second and third float, unlike the parameter order of
    // this helper. Mixing the two orders up would hand a count over as a float.
    GuestVirtualCall<u32>(animator, animator_slot::kPlay, track, first, second, repeat, third);
  }
}

// Just the low byte of the answer counts: 0x100 reads as not busy.
bool Busy(u32 animator) { return (GuestVirtualCall<u32>(animator, animator_slot::kIsBusy) & 0xFF) != 0; }
// No animator, or one that is not running a track.
bool Idle(u32 model) {
  // Model 0 counts as idle as well, so a caller that goes on to need the model has to test it for
  // 0 itself, as Update does for E and F.
  const u32 animator = Animator(model);
  return animator == 0 || !Busy(animator);
}
// This call and the next go straight through the animator, so it must have been tested against 0
// first.
f32 TrackLength(u32 animator) { return GuestVirtualCall<f32>(animator, animator_slot::kGetLength); }
f32 TrackTime(u32 animator) { return GuestVirtualCall<f32>(animator, animator_slot::kGetTime); }

// A new model of the definition, pushed onto the field's models.
u32 CreateModel(BoardField* field, u32 definition, u32 node_hash, u32 name) {
  const u32 model = InstantiateByName(definition, node_hash, name);
  if (model != 0) {
    // The new model takes the old head as its next before it becomes the head; the other order
    // would lose the rest of the list. Creating A and then B leaves B at the head with A behind
    // it. A failed creation leaves the list as it was.
    ModelObject::At(model).next = field->lists.models;
    field->lists.models = model;
  }
  return model;
}

// A marker model: hidden, its loop started, its instance's marker byte off.
void PrepareMarker(u32 model) {
  if (model == 0) {
    return;
  }
  ModelObject::Hide(model);
  // This start leaves markerRaisedLoop alone, so on a freshly initialised field the first Update
  // plays the same track again with its own values.
  Play(model, board_track::kDefault, board_track::kEndless, FieldImage().fieldRate, PoolZero(), PoolZero());
  // A marker model without an instance has no byte to clear.
  if (const u32 instance = ModelObject::At(model).firstInstance; instance != 0) {
    Store<u8>(instance + kInstanceMarkerByte, 0);
  }
}

// Whether `size` bytes at `address` lie inside the block on `alignment`
// bytes.
bool InsideBlock(const HoldingAllocation& block, u32 address, u64 size, u32 alignment) {
  // The sum is taken in 64 bits so that a range near the top of the address space cannot wrap:
  // 0xFFFFFFF0 + 0x20 gives 0x100000010 and fails, where 32 bits would give 0x10 and pass. A range
  // that ends exactly at the block's end is inside.
  return address != 0 && address % alignment == 0 && address >= block.start && u64{address} + size <= block.end();
}

// Copies the corner vectors the locator node names into the field. The
// locator's tables and entries lie in the block that holds the node, the
// vectors on 16 bytes as they are read in place.
void ReadCorners(BoardField* field, u32 definition, const CornerHashes& hashes) {
  // Each early return leaves origin and farCorner as they were, so the caller goes on with the
  // previous corners.
  const u32 node = NodeList::FindByNameHash(definition, hashes.node);
  if (node == 0) {
    return;
  }
  HoldingAllocation block;
  // The size is 16 + 4 = 20 bytes, enough to cover the count at +8 and the two table addresses at
  // +12 and +16 before they are loaded.
  if (!FindHoldingAllocation(node, &block) || !InsideBlock(block, node, kLocatorVectorsOffset + 4, 4)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "corner locator {:08X} lies in no allocation or off its word", node);
    return;
  }
  const s32 count = Load<s32>(node + kLocatorCountOffset);
  // The count is read as signed, so 0xFFFFFFFF is -1 and ends here instead of becoming a huge
  // unsigned count below.
  if (count <= 0) {
    return;
  }
  const u32 entries = Load<u32>(node + kLocatorEntriesOffset);
  const u32 vectors = Load<u32>(node + kLocatorVectorsOffset);
  // Widened to 64 bits so the table sizes cannot wrap: a count of 0x10000000 needs 0x100000000
  // bytes of vectors, which 32 bits would cut to 0.
  const u64 n = static_cast<u32>(count);
  // Loaded data: both tables must hold the count's entries.
  if (!InsideBlock(block, entries, 4 * n, 4) || !InsideBlock(block, vectors, 16 * n, alignof(GuestVector4))) {
    TOL_LOG_WARN(GetCoreLogCategory(),
                 "corner locator {:08X} of {} entries reaches outside its block {:08X} or off its alignment", node,
                 count, block.start);
    return;
  }
  for (u32 i = 0; i < n; ++i) {
    const u32 entry = Load<u32>(entries + 4 * i);
    // A bad entry is skipped alone. The index still moves on, which keeps entry i paired with
    // vector i.
    if (entry == 0 || !InsideBlock(block, entry, kLocatorEntryHashOffset + 4, 4)) {
      continue;
    }
    const u32 hash = Load<u32>(entry + kLocatorEntryHashOffset);
    const GuestVector4* v = Translate<GuestVector4>(vectors + 16 * i);
    // The two corners are tested separately and the loop runs to the end, so when a hash occurs
    // twice the later vector wins.
    if (hash == hashes.cornerA) {
      field->origin = *v;
    }
    if (hash == hashes.cornerB) {
      field->farCorner = *v;
    }
  }
}

// The centre of the cell in world space; w carries no meaning.
GuestVector4 CellCentre(const BoardField* field, u8 column, u8 row) {
  // The offset is added to the index before scaling. With an offset of 0.5, an origin x of 0 and a
  // cell width of 2, column 3 gives (3 + 0.5) * 2 = 7. The cell is not checked against the grid,
  // so an index past the last column gives a point beyond the far corner.
  const f32 half = board_constants::CellCentreOffset();
  GuestVector4 c;
  c.x = static_cast<f32>(field->origin.x) + (static_cast<f32>(column) + half) * static_cast<f32>(field->cellWidth);
  c.y = static_cast<f32>(field->origin.y) + (static_cast<f32>(row) + half) * static_cast<f32>(field->cellHeight);
  c.z = static_cast<f32>(field->origin.z) + PoolZero();
  c.w = field->origin.w;
  return c;
}

void ShowOrHide(u32 model, bool show) {
  // Zero is a normal case: with variant 0 the second marker has no model.
  if (model == 0) {
    return;
  }
  if (show) {
    ModelObject::UpdateAndShow(model);
  } else {
    ModelObject::Hide(model);
  }
}

}  // namespace

void FieldEffectSlot::Reset(FieldEffectSlot* slot) {
  // Forgets the model without hiding or destroying it; the object itself belongs to the field's
  // model list.
  slot->model = 0;
  slot->active = 0;
  slot->spare = 0;
  slot->shown = 0;
}

void FieldEffectSlot::SetActive(FieldEffectSlot* slot, u8 on) {
  const u32 model = slot->model;
  if (model == 0 || slot->shown == 0) {
    return;
  }
  const u32 animator = Animator(model);
  if (on != 0) {
    // A repeated on request ends here, so the on track is not restarted while the slot already
    // counts as active.
    if (slot->active != 0) {
      return;
    }
    Play(model, board_track::kDefault, 0, PoolOne(), PoolZero(), PoolZero());
    slot->active = 1;
    return;
  }
  // The off request is dropped, not queued: active keeps its value and the caller has to ask again
  // once the track has ended. A model without an animator passes, and then just the flag changes.
  if (animator != 0 && Busy(animator)) {
    return;
  }
  const u32 off_track = HashNameLookup2(FieldSlotOffTrackName(), kFieldSlotOffTrackLength, kNameSeed);
  Play(model, off_track, board_track::kEndless, PoolOne(), PoolZero(), PoolZero());
  slot->active = 0;
}

void FieldEffectSlot::Create(BoardField* field, FieldEffectSlot* slot, u32 definition, u32 node_hash) {
  const u32 model = CreateModel(field, definition, node_hash, FieldSlotName());
  slot->model = model;
  if (model != 0) {
    ModelObject::Hide(model);
  }
  // The flags are cleared even when no model was made; with model 0 the slot's Show, Hide and
  // SetActive do nothing.
  slot->spare = 0;
  slot->shown = 0;
  slot->active = 0;
}

void FieldEffectSlot::Show(FieldEffectSlot* slot) {
  const u32 model = slot->model;
  if (model == 0 || slot->shown != 0) {
    return;
  }
  // markerStart is also the factor for the markers' start cells in Setup, so changing that value
  // affects both uses.
  Play(model, board_track::kFinish, 0, FieldImage().markerStart, PoolZero(), PoolZero());
  slot->shown = 1;
  ModelObject::UpdateAndShow(model);
}

void FieldEffectSlot::Hide(FieldEffectSlot* slot) {
  if (const u32 model = slot->model; model != 0) {
    ModelObject::Hide(model);
    // Clearing shown lets the next Show play the opening again, and SetActive ignores requests
    // until then.
    slot->shown = 0;
  }
}

void BoardField::Init(BoardField* field) {
  // The list heads are overwritten without a walk. On a field that still owns objects Clear has to
  // come first, or they drop out of the lists undestroyed.
  field->lists.models = 0;
  field->lists.replacement = 0;
  field->lists.instances = 0;
  FieldEffectSlot::Reset(&field->slot1);
  FieldEffectSlot::Reset(&field->slot3);
  FieldEffectSlot::Reset(&field->slot2);
  // Equal corners mean a zero cell size if Setup finds no locator: with 12 columns the width is (1
  // - 1) / 12 = 0.
  field->origin = {1.0f, 1.0f, 1.0f, 1.0f};
  field->farCorner = {1.0f, 1.0f, 1.0f, 1.0f};
  field->cellWidth = PoolZero();
  field->cellHeight = PoolZero();
  field->columns = 12;
  field->rows = 10;
  for (u32 m = 0; m < 2; ++m) {
    field->markerColumn[m] = 0;
    field->markerRow[m] = 0;
    // Raised with both loop flags at 0 is the state that makes the first Update start the raised
    // loop.
    field->markerRaised[m] = 1;
    field->markerRaisedLoop[m] = 0;
    field->markerRetractedLoop[m] = 0;
    field->markerModel[m] = 0;
    field->showMarker[m] = 1;
  }
  field->word88 = 0;
  field->modelJ = 0;
  field->modelD = 0;
  field->modelA = 0;
  field->modelB = 0;
  // Models E and F are forgotten too: the update calls through them, so an
  // owner's leftover words must not survive.
  field->modelE = 0;
  field->modelF = 0;
  field->clock = PoolOne();
  field->linkC = FieldImage().linkC;
  field->linkA = FieldImage().linkA;
  field->linkB = FieldImage().linkB;
  // -1 stands for no node and makes DrawLink return early.
  field->linkNode1 = -1;
  field->linkNode2 = -1;
  field->word160 = 0;
  field->finishPlayed = 0;
  field->visible = 0;
  field->finished = 0;
  field->variant = 0;
  field->trackStarted = 0;
}

void BoardField::Clear(BoardField* field) {
  ObjectLists::DestroyAll(&field->lists);
  // These addresses must be zeroed once the objects are gone, as Start, Finish and Update take a
  // non-zero value for a live model.
  field->modelD = 0;
  field->modelE = 0;
  field->modelA = 0;
  field->modelB = 0;
  field->modelF = 0;
  field->markerModel[0] = 0;
  field->markerModel[1] = 0;
  // Update may have left a progress handle active, and a cleared field need not be updated again
  // to end it.
  EndActiveHandle();
}

void BoardField::Advance(BoardField* field, const GuestVector4* vector) {
  // The list call takes a guest address, so the vector has to lie in guest memory.
  ObjectLists::BroadcastVector(&field->lists, tol::memory::HostToGuest(vector));
  field->clock = static_cast<f32>(field->clock) + static_cast<f32>(FieldImage().clockStep);
}

void BoardField::DrawLink(BoardField* field) {
  const u32 model = field->modelA;
  if (model == 0) {
    return;
  }
  const u32 instance = ModelObject::At(model).firstInstance;
  if (instance == 0) {
    return;
  }
  const s32 node1 = field->linkNode1;
  const s32 node2 = field->linkNode2;
  if (node1 == -1 || node2 == -1) {
    return;
  }
  // An index past the instance's nodes reads no matrix.
  u32 count = 0;
  RenderInstance::NodeTable(instance, &count);
  const u32 matrices = RenderInstance::At(instance).worldMatrices;
  // The signs are tested before the casts, and an index equal to the count is already out of
  // range.
  if (matrices == 0 || node1 < 0 || node2 < 0 || static_cast<u32>(node1) >= count || static_cast<u32>(node2) >= count) {
    return;
  }
  // A matrix takes 64 bytes and its fourth 16-byte row, at +48, serves as the node's position:
  // node 2 is read at 2 * 64 + 48 = 176.
  const GuestVector4 p1 = *Translate<GuestVector4>(matrices + 64 * static_cast<u32>(node1) + 48);
  const GuestVector4 p2 = *Translate<GuestVector4>(matrices + 64 * static_cast<u32>(node2) + 48);
  ObjectOverlay::Draw(kLinkColour, &p1, &p2, &field->linkA, &field->linkB, &field->linkC);
}

// A non-zero number means marker 1 here, so 5 selects marker 1, while GetMarkerCell and
// SetMarkerCell ignore 5. The flag takes effect at the next Draw.
void BoardField::ShowMarker(BoardField* field, u32 marker) { field->showMarker[marker != 0 ? 1 : 0] = 1; }
void BoardField::HideMarker(BoardField* field, u32 marker) { field->showMarker[marker != 0 ? 1 : 0] = 0; }

void BoardField::GetMarkerCell(const BoardField* field, u32 index, u8* column, u8* row) {
  // The low byte alone selects the marker: 0x101 means marker 1. For a byte above 1 the outputs
  // stay unwritten, so the caller should preset them.
  const u32 i = index & 0xFF;
  if (i > 1) {
    return;
  }
  *column = field->markerColumn[i];
  *row = field->markerRow[i];
}

void BoardField::SetMarkerCell(BoardField* field, u32 index, u8 column, u8 row, u8 raised) {
  const u32 i = index & 0xFF;
  if (i > 1) {
    return;
  }
  // This records the wish alone: the next Update moves the model and switches its loop. The cell
  // is not compared with the grid size.
  field->markerColumn[i] = column;
  field->markerRow[i] = row;
  field->markerRaised[i] = raised;
}

u32 BoardField::GetModelJTableHead(const BoardField* field) {
  const u32 model = field->modelJ;
  if (model == 0) {
    return 0;
  }
  // A model without an instance, or an instance without the table, has no
  // head to answer.
  const u32 instance = ModelObject::At(model).firstInstance;
  if (instance == 0) {
    return 0;
  }
  const u32 table = Load<u32>(instance + kInstanceTableOffset);
  return table != 0 ? Load<u32>(table) : 0u;
}

void BoardField::GetCellCentre(GuestVector4* out, const BoardField* field, u8 column, u8 row) {
  *out = CellCentre(field, column, row);
}

void BoardField::Setup(BoardField* field, u32 definition, u32 columns, u32 rows, u32 variant) {
  const FieldImageConstants& k = FieldImage();
  field->variant = static_cast<u8>(variant);
  // Counts are cut to a byte, so 268 becomes 12. The model and corner choices below test the cut
  // value.
  field->columns = static_cast<s32>(columns & 0xFF);
  field->rows = static_cast<s32>(rows & 0xFF);
  const f32 start = k.markerStart;
  // The product is truncated, not rounded: with a factor of 0.5, 11 columns give 5.5 and start
  // cell 5. Both markers get the same start cell.
  const auto start_cell = [start](s32 count) {
    const f32 product = static_cast<f32>(count) * start;
    return static_cast<u8>(TruncateToS32(product) & 0xFF);
  };
  field->markerColumn[0] = start_cell(static_cast<s32>(columns & 0xFF));
  field->markerRow[0] = start_cell(static_cast<s32>(rows & 0xFF));
  field->markerRaised[0] = 1;
  field->markerRaised[1] = 1;
  field->markerColumn[1] = start_cell(field->columns);
  field->markerRow[1] = start_cell(field->rows);

  if (definition != 0) {
    const f32 zero = PoolZero();
    ObjectLists::InstantiateGroup(&field->lists, IdTable::FindEntry(definition, field_node::kChildren), definition, 1,
                                  0, 0);

    const u32 a = CreateModel(field, definition, field_node::kModelA, FieldModelName(0));
    field->modelA = a;
    if (a != 0) {
      Play(a, board_track::kDefault, board_track::kEndless, zero, zero, zero);
      // Without an instance there are no nodes to link.
      const u32 instance = ModelObject::At(a).firstInstance;
      field->linkNode1 = instance != 0 ? RenderInstance::FindNodeById(instance, field_node::kLinkNode1) : -1;
      field->linkNode2 = instance != 0 ? RenderInstance::FindNodeById(instance, field_node::kLinkNode2) : -1;
    }

    // Exactly 10 columns select the special node; other counts share the general one.
    const u32 b = CreateModel(field, definition, field->columns == 10 ? field_node::kModelBTen : field_node::kModelB,
                              FieldModelName(0));
    field->modelB = b;
    if (b != 0) {
      Play(b, board_track::kDefault, board_track::kEndless, zero, zero, zero);
    }

    // This choice tests for 12 while model B's tests for 10, so a field of 11 columns combines
    // kModelB with kOtherCorners. A new size has to be considered in both places.
    const CornerHashes& corners = field->columns == 12 ? kTwelveColumnCorners : kOtherCorners;
    // The address is not kept: this model is reached through the list alone, as is model G below.
    CreateModel(field, definition, corners.node, FieldModelName(1));

    const u32 d = CreateModel(field, definition, field_node::kModelD, FieldModelName(2));
    field->modelD = d;
    if (d != 0) {
      ModelObject::Hide(d);
    }
    const u32 e = CreateModel(field, definition, field_node::kModelE, FieldModelName(3));
    field->modelE = e;
    const u32 f = CreateModel(field, definition, field_node::kModelF, FieldModelName(4));
    field->modelF = f;
    // Play accepts model 0, so a failed creation needs no test here. Start plays the same track
    // again with a different first value.
    Play(e, board_track::kFinish, 0, zero, zero, zero);
    Play(f, board_track::kFinish, 0, zero, zero, zero);

    FieldEffectSlot::Create(field, &field->slot1, definition, field_node::kSlot1);
    FieldEffectSlot::Create(field, &field->slot2, definition, field_node::kSlot2);
    FieldEffectSlot::Create(field, &field->slot3, definition, field_node::kSlot3);

    CreateModel(field, definition, field_node::kModelG, FieldModelName(5));

    if (field->variant == 0) {
      field->markerModel[0] = CreateModel(field, definition, field_node::kModelH, FieldModelName(6));
      // Zero here makes Draw, Start and Update pass over the second marker.
      field->markerModel[1] = 0;
      PrepareMarker(field->markerModel[0]);
    } else {
      field->markerModel[0] = CreateModel(field, definition, field_node::kModelHVariant, FieldModelName(6));
      PrepareMarker(field->markerModel[0]);
      field->markerModel[1] = CreateModel(field, definition, field_node::kModelI, FieldModelName(7));
      PrepareMarker(field->markerModel[1]);
    }

    // Must run before the cell metrics below, which are derived from the corners.
    ReadCorners(field, definition, corners);

    const u32 j = CreateModel(field, definition, field_node::kModelJ, FieldModelName(8));
    field->modelJ = j;
    Play(j, board_track::kDefault, 0, k.fieldRate, zero, zero);
  }

  const s32 cols = field->columns;
  const s32 rws = field->rows;
  // Both counts must be non-zero. Corners at x -6 and 6 with 12 columns give a width of 1; y from
  // 5 down to -5 with 10 rows gives a height of -1, and the sign is kept so that CellCentre steps
  // rows the right way.
  const f32 width = (static_cast<f32>(field->farCorner.x) - static_cast<f32>(field->origin.x)) / static_cast<f32>(cols);
  const f32 height = (static_cast<f32>(field->farCorner.y) - static_cast<f32>(field->origin.y)) / static_cast<f32>(rws);
  field->cellWidth = width;
  field->cellHeight = height;
  field->trackStarted = 0;
  // Holds model D's main track back until Start asks for it.
  field->trackRequested = 0;
  // Squaring drops the sign of the height: 3 and -4 give 5. The fused form rounds once where a
  // separate multiply and add would round twice, so rewriting it can change the last bit.
  const f32 diagonal = std::sqrt(std::fmaf(width, width, height * height));
  field->cellDiagonal = diagonal;
  const f32 span_x = static_cast<f32>(cols) * width;
  const f32 span_y = static_cast<f32>(rws) * height;
  const f32 span = std::sqrt(span_x * span_x + span_y * span_y);
  // Reach is the field's diagonal plus reachFactor cell diagonals. For 12 by 10 cells of 1 by -1
  // the span is the root of 144 + 100, about 15.62, and the factor multiplies about 1.414.
  field->reach = std::fmaf(static_cast<f32>(k.reachFactor), diagonal, span);
}

void BoardField::Start(BoardField* field) {
  const FieldImageConstants& k = FieldImage();
  const f32 zero = PoolZero();
  field->visible = 1;
  field->finished = 0;
  field->finishPlayed = 0;
  // Update acts on this when the track started on model D below has run out.
  field->trackRequested = 1;
  FieldEffectSlot::Show(&field->slot2);
  FieldEffectSlot::Show(&field->slot1);
  FieldEffectSlot::Show(&field->slot3);
  Play(field->modelE, board_track::kFinish, 0, k.markerStart, zero, zero);
  Play(field->modelF, board_track::kFinish, 0, k.markerStart, zero, zero);
  Play(field->modelB, board_track::kDefault, 0, k.fieldRate, zero, zero);
  if (const u32 h = field->markerModel[0]; h != 0) {
    ModelObject::UpdateAndShow(h);
  }
  if (const u32 i = field->markerModel[1]; field->variant != 0 && i != 0) {
    ModelObject::UpdateAndShow(i);
  }
  const u32 d = field->modelD;
  if (d != 0) {
    ModelObject::UpdateAndShow(d);
    Play(d, board_track::kFinish, 0, k.fieldRate, zero, zero);
  }
  if (const u32 a = field->modelA; a != 0) {
    Play(a, board_track::kDefault, 0, k.fieldRate, zero, zero);
    // Model A's track follows D's length; without D's animator there is no
    // length to follow.
    if (const u32 animator = Animator(d); animator != 0) {
      const f32 scaled = static_cast<f32>(k.mainTrackScale) * TrackLength(animator);
      ModelObject::SetTrackValue(a, scaled / static_cast<f32>(k.mainTrackDivisor));
    }
  }
}

void BoardField::Finish(BoardField* field) {
  const FieldImageConstants& k = FieldImage();
  const f32 zero = PoolZero();
  // From here Update stops restarting the loops of E and F and waits for both to fall idle.
  // visible stays set, so Draw still shows the markers.
  field->finished = 1;
  Play(field->modelE, board_track::kFinish, 0, k.finishRate, zero, zero);
  Play(field->modelF, board_track::kFinish, 0, k.finishRate, zero, zero);
  Play(field->modelD, board_track::kFinish, 0, k.closingRateD, zero, zero);
  FieldEffectSlot::Hide(&field->slot1);
  FieldEffectSlot::Hide(&field->slot3);
  FieldEffectSlot::Hide(&field->slot2);
}

void BoardField::Draw(BoardField* field) {
  const bool visible = field->visible != 0;
  // The markers' visibility has to be settled before DrawAll, because these models are drawn from
  // the same lists.
  ShowOrHide(field->markerModel[0], visible && field->showMarker[0] != 0);
  ShowOrHide(field->markerModel[1], visible && field->showMarker[1] != 0);
  ObjectLists::DrawAll(&field->lists);
}

// Leaves the markers' visibility untouched, so they appear as the last show or hide left them.
void BoardField::DrawSimple(BoardField* field) { ObjectLists::DrawAllSimple(&field->lists); }

void BoardField::RestartModelJ(BoardField* field) {
  Play(field->modelJ, board_track::kDefault, 0, FieldImage().reverseRate, PoolZero(), PoolZero());
  // The handle is not barred from returning: while model D's track counts as started and the field
  // is unfinished, the next Update picks one again.
  EndActiveHandle();
}

void BoardField::Update(BoardField* field) {
  const FieldImageConstants& k = FieldImage();
  const f32 zero = PoolZero();
  const f32 one = PoolOne();

  const u32 e = field->modelE;
  const u32 f = field->modelF;
  // Waits for E's opening track to end, then starts both loops; F follows E's state, not its own.
  // The finished test keeps the loops from replacing the closing tracks.
  if (e != 0 && Idle(e) && field->finished == 0) {
    Play(e, board_track::kDefault, board_track::kEndless, one, zero, zero);
    if (f != 0) {
      Play(f, board_track::kDefault, board_track::kEndless, one, zero, zero);
    }
  }

  // Model D's progress needs its animator; without one the handle ends.
  const u32 d = field->modelD;
  const u32 d_animator = Animator(d);
  // trackRequested is not cleared here, so the track starts again when D's animator is found idle,
  // until the field is finished.
  if (d_animator != 0 && field->finished == 0 && field->trackRequested != 0 && !Busy(d_animator)) {
    Play(d, board_track::kDefault, 0, one, zero, zero);
    const f32 scaled = TrackLength(d_animator) * static_cast<f32>(k.trackValueScale);
    ModelObject::SetTrackValue(d, scaled / static_cast<f32>(k.trackValueDivisor));
    // Set before the test below, so the handle follows the track in this same call.
    field->trackStarted = 1;
  }

  if (field->trackStarted == 0 || field->finished != 0 || d_animator == 0) {
    EndActiveHandle();
  } else {
    const f32 time = TrackTime(d_animator);
    // Progress as a fraction: time 30 of length 120 gives 0.25. With phase ends of 0.3 and 0.8
    // that picks the opening handle, exactly 0.3 picks the middle one and exactly 0.8 the closing
    // one.
    const f32 t = time / TrackLength(d_animator);
    const f32 p1 = k.firstPhaseEnd;
    const f32 p2 = k.secondPhaseEnd;
    // Comparing with the current handle first means a replacement happens on a change of phase,
    // not in each frame.
    if (p1 > t && GetStateHandles().activeHandle != field_handle::kOpening) {
      ReplaceActiveHandle(field_handle::kOpening);
    }
    if (p2 > t && !(t < p1) && GetStateHandles().activeHandle != field_handle::kMiddle) {
      ReplaceActiveHandle(field_handle::kMiddle);
    }
    // Not the same as t >= p2: if time and length are both 0, t is not a number, the two tests
    // above fail and this negated one holds, so the closing handle is picked.
    if (!(p2 > t) && GetStateHandles().activeHandle != field_handle::kClosing) {
      ReplaceActiveHandle(field_handle::kClosing);
    }
  }

  // Both E and F must exist and have ended their closing tracks; if either is 0, model B's track
  // is not played. finishPlayed limits it to one play until Start clears it.
  if (field->finished != 0 && field->finishPlayed == 0 && e != 0 && f != 0 && Idle(e) && Idle(f)) {
    Play(field->modelB, board_track::kDefault, 0, k.reverseRate, zero, zero);
    field->finishPlayed = 1;
  }

  for (u32 m = 0; m < 2; ++m) {
    const u32 model = field->markerModel[m];
    if (model == 0) {
      continue;
    }
    // The position is rebuilt from the cell in each call, so a change by SetMarkerCell shows
    // without further notice. Hidden markers are moved too.
    GuestVector4 position = CellCentre(field, field->markerColumn[m], field->markerRow[m]);
    position.x = static_cast<f32>(position.x) + zero;
    position.y = static_cast<f32>(position.y) + zero;
    position.z = static_cast<f32>(position.z) + static_cast<f32>(k.markerHeight);
    // Starting one loop sets its own flag and clears the other's, so a track starts once per
    // change. When raised goes from 1 to 0, kRetracted starts in the next call and later calls
    // leave it running until raised is set again.
    if (field->markerRaised[m] == 0 && field->markerRetractedLoop[m] == 0) {
      Play(model, board_track::kRetracted, board_track::kEndless, one, zero, zero);
      field->markerRetractedLoop[m] = 1;
      field->markerRaisedLoop[m] = 0;
    }
    if (field->markerRaised[m] != 0 && field->markerRaisedLoop[m] == 0) {
      Play(model, board_track::kDefault, board_track::kEndless, one, zero, zero);
      field->markerRaisedLoop[m] = 1;
      field->markerRetractedLoop[m] = 0;
    }
    ModelObject::SetTransform(&ModelObject::At(model), &position, Translate<GuestVector4>(kIdentityRotation), 1);
  }

  // Comes last so that the models' own updates work with the tracks and transforms set above.
  ObjectChain::UpdateEnabled(&field->lists);
}
