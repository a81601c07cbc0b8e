/*
 * Runs BoardField against hand-built guest memory and checks what it leaves in its fields, its
 * models and the animators' call record. Each test starts from an initialised field; most then
 * pass a built definition to Setup, swap the models' animators for recording ones, and drive
 * Start, Update, Draw, Finish or Clear. The recording animators answer busy, time and length from
 * maps that a test fills in beforehand, so a test steers the field by what its animators report.
 * The swap has to come after Setup, because Setup creates the models, and it has to be repeated
 * after another Setup. Tuning values and the active handle live in shared guest state outside the
 * field, so tests set them just before the call that reads them.
 */
#include "port/game/world/board/board_field.h"

#include <gtest/gtest.h>

#include "port/game/render/components/object_overlay_test_support.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/board/field_constants.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "testing/definition_list_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/instance_group_double.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordedCall;
using orv::testing::RecordingClass;

// Node hashes of a field definition.
constexpr u32 kA = 0xAA9E0628;
constexpr u32 kB = 0x2C46A8C1;
// Taken for model B in place of kB when the field has 10 columns; the 11 and 12 column cases still
// expect kB.
constexpr u32 kBTen = 0xA65C9189;
constexpr u32 kD = 0x977FDFC9;
constexpr u32 kE = 0x91D336DD;
constexpr u32 kF = 0xE6830F6D;
constexpr u32 kSlot1 = 0xBFD6D174;
constexpr u32 kSlot2 = 0xED81C767;
constexpr u32 kSlot3 = 0xCA6F0869;
constexpr u32 kG = 0x50E37AE1;
constexpr u32 kH = 0x4A198DC9;
// Taken for marker 0 in place of kH when Setup gets a non-zero variant, the case in which marker 1
// gets a model too.
constexpr u32 kHVariant = 0x7D6FD5DD;
constexpr u32 kI = 0x6013A111;
constexpr u32 kJ = 0x19238F23;
// The corner locator expected for 12 by 10; the 10 by 8 and 11 by 9 cases both expect kCOther.
constexpr u32 kCTwelve = 0xCBF841FE;
constexpr u32 kCOther = 0x2FCB9318;

constexpr u32 kPlaySlot = animator_slot::kPlay;
constexpr u32 kBusySlot = animator_slot::kIsBusy;
constexpr u32 kTimeSlot = animator_slot::kGetTime;
constexpr u32 kLengthSlot = animator_slot::kGetLength;

// One corner locator: the hash of its root node, the hashes of the two corner nodes, and their
// offsets. Setup copies corner a to the field's origin and corner b to its far corner.
struct Locator {
  u32 node;
  u32 cornerA;
  u32 cornerB;
  GuestVector4 a;
  GuestVector4 b;
};

// Corner a lies above corner b, so cell heights come out negative: with 12 by 10 cells the width
// is (26 - 2) / 12 = 2 and the height (10 - 30) / 10 = -2.
constexpr Locator kTwelve{kCTwelve, 0x00B18ADD, 0xC010B435, {2, 30, 0, 1}, {26, 10, 0, 1}};
constexpr Locator kOther{kCOther, 0xFCBB6690, 0x119E9BD5, {-10, 8, 1, 1}, {10, -8, 1, 1}};

// Holds one field and one recording class that stands in for the class table of the animators.
// Script links the two by putting a recorded object into a model, and Name maps it back to a
// letter when plays are listed.
class BoardFieldTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    field_ = BoardField::At(image_.Reserve(sizeof(BoardField)));
    BoardField::Init(field_);
    animators_ = std::make_unique<RecordingClass>(image_);
    // Makes each scripted object report the track animator type. TrackValueWrites counts these
    // queries, so this answer also supports the checks on track values.
    animators_->Answer(animator_slot::kTypeHash, kTrackAnimatorType);
    // The handlers look up the object of the call in progress. An animator that a test never
    // mentioned gets a fresh map entry of 0, so by default it is idle, at time 0 and of length 0.
    animators_->OnCall(kBusySlot, [this](tol::PPCContext& c) { c.r[3].u64 = busy_[Last()]; });
    animators_->OnCall(kTimeSlot, [this](tol::PPCContext& c) { c.f[1].f64 = time_[Last()]; });
    animators_->OnCall(kLengthSlot, [this](tol::PPCContext& c) { c.f[1].f64 = length_[Last()]; });
  }
  void TearDown() override {
    animators_.reset();
    GuestTest::TearDown();
  }
  // Address of the animator called last. Meant for use inside the handlers, where the call being
  // answered is already the newest record; with no calls recorded there is no last element to
  // read.
  u32 Last() const { return animators_->calls().back().object; }

  // Allocates a block and clears it in whole words. A size of 6 would write 8 bytes, so sizes
  // should be multiples of 4.
  static u32 Zeroed(u32 size) {
    const u32 block = AllocateMemory(size);
    for (u32 b = 0; b < size; b += 4) {
      Store<u32>(block + b, 0);
    }
    return block;
  }
  // A definition node: its root node carries the hash.
  static u32 Node(u32 hash) {
    const u32 node = Zeroed(kRenderResourceSize);
    const u32 record = Zeroed(sizeof(HierarchyNode));
    // The name hash sits 8 bytes into a node record, here as in the records LocatorNode writes,
    // and NodeHashOf reads it back through the bound node.
    Store<u32>(record + 8, hash);
    orv::testing::BindItem(node, Zeroed(orv::testing::kBindBlockSize), record);
    return node;
  }
  // A corner locator, in one block as a loaded definition holds it: the
  // node (a resource of three nodes: its root, named by the locator's hash,
  // and the two corners below it), its vectors (the nodes' offsets, on 16
  // bytes), rotations and scales, its entry table (the node table) and the
  // entries (the node records).
  static u32 LocatorNode(const Locator& l) {
    // Rounding up costs at most 15 bytes, which the 0x180 allocation can spare. A block at 0x1008
    // puts the node at 0x1010 and its end at 0x1180, inside the block's end at 0x1188.
    const u32 node = (Zeroed(0x180) + 15) & ~15u;  // 0x170 bytes from a 16-byte boundary
    const u32 vectors = node + 0x70;
    const u32 rotations = node + 0xA0;
    const u32 scales = node + 0xD0;
    const u32 entries = node + 0x100;
    const u32 names[3] = {l.node, l.cornerA, l.cornerB};
    const GuestVector4 offsets[3] = {{}, l.a, l.b};
    for (u32 i = 0; i < 3; ++i) {
      // Records are 32 bytes apart from 0x110, so the third ends at 0x170, the size the rounding
      // above allows for.
      const u32 entry = node + 0x110 + 32 * i;
      // The three half-words link the nodes by index, with 0xFFFF for none: parent, first child,
      // next sibling. The root has no parent and child 1; corner A has parent 0 and sibling 2;
      // corner B has parent 0 and ends the chain.
      Store<u16>(entry, i == 0 ? 0xFFFF : 0);
      Store<u16>(entry + 2, i == 0 ? 1 : 0xFFFF);
      Store<u16>(entry + 4, i == 1 ? 2 : 0xFFFF);
      Store<u32>(entry + 8, names[i]);
      Store<u32>(entries + 4 * i, entry);
      *Translate<GuestVector4>(vectors + 16 * i) = offsets[i];
      *Translate<GuestVector4>(rotations + 16 * i) = {0.0f, 0.0f, 0.0f, 1.0f};
      *Translate<GuestVector4>(scales + 16 * i) = {1.0f, 1.0f, 1.0f, 0.0f};
    }
    // The node count and the table pointers are written last, as plain words. The corner tests
    // overwrite exactly these words, or an entry they lead to, to see which damage Setup notices.
    Store<s32>(node + 8, 3);
    Store<u32>(node + 12, entries);
    Store<u32>(node + 16, vectors);
    Store<u32>(node + 20, rotations);
    Store<u32>(node + 24, scales);
    return node;
  }
  // Corner A's entry word in the locator's entry table.
  static u32 CornerAEntry(u32 locator) { return Load<u32>(locator + 12) + 4; }
  // A field definition: a node list {count, items} with an empty
  // identifier table at +16/+20.
  static u32 Definition(const std::vector<u32>& nodes) {
    const u32 list = Zeroed(24);
    const u32 items = Zeroed(4 * static_cast<u32>(nodes.size()));
    for (u32 i = 0; i < nodes.size(); ++i) {
      Store<u32>(items + 4 * i, nodes[i]);
    }
    Store<u32>(list, static_cast<u32>(nodes.size()));
    Store<u32>(list + 4, items);
    return list;
  }
  // Holds both candidates for model B, for marker 0 and for the corner locator at once, so the
  // choice Setup makes from size and variant is visible in the hash of the resulting model.
  static u32 FullDefinition() {
    std::vector<u32> nodes;
    for (u32 h : {kA, kB, kBTen, kD, kE, kF, kSlot1, kSlot2, kSlot3, kG, kH, kHVariant, kI, kJ}) {
      nodes.push_back(Node(h));
    }
    nodes.push_back(LocatorNode(kTwelve));
    nodes.push_back(LocatorNode(kOther));
    return Definition(nodes);
  }
  // The definition node a model was made from.
  static u32 NodeHashOf(u32 model) {
    // A missing model gives 0, which lets a test compare an absent marker with 0 instead of
    // branching. Otherwise the path goes from the model's first instance to its definition and the
    // name in that definition's record.
    if (model == 0) return 0;
    const u32 definition = RenderInstance::At(ModelObject::At(model).firstInstance).definition;
    return Load<u32>(NodeList::NamedRecord(definition) + NodeList::kRecordNameOffset);
  }

  // Gives the model a recording animator; 0 stays 0.
  u32 Script(u32 model) {
    if (model == 0) return 0;
    const u32 animator = image_.Object(animators_->table(), sizeof(InstanceGroup));
    // Replaces the component the model had, so calls made through the earlier animator, such as
    // the opening plays in Setup, do not appear in Plays.
    ModelObject::At(model).component = animator;
    animator_of_[animator] = model;
    return animator;
  }
  // Reads the model pointers out of the field, so it has to run after Setup. Pointers that are 0,
  // such as marker 1 without a variant, are passed over by Script.
  void ScriptAll() {
    for (u32 m : {u32{field_->modelA}, u32{field_->modelB}, u32{field_->modelD}, u32{field_->modelE},
                  u32{field_->modelF}, u32{field_->modelJ}, u32{field_->markerModel[0]}, u32{field_->markerModel[1]},
                  u32{field_->slot1.model}, u32{field_->slot2.model}, u32{field_->slot3.model}}) {
      Script(m);
    }
  }
  // The model's letter, for play sequences.
  std::string Name(u32 animator) const {
    const u32 model = animator_of_.count(animator) != 0 ? animator_of_.at(animator) : 0u;
    // Built from the field's pointers at the time of the call. A test that sets a pointer to 0
    // should collect its plays first, or that model's letter is lost.
    const std::map<u32, std::string> names{
        {field_->modelA, "A"},          {field_->modelB, "B"},         {field_->modelD, "D"},
        {field_->modelE, "E"},          {field_->modelF, "F"},         {field_->modelJ, "J"},
        {field_->markerModel[0], "H"},  {field_->markerModel[1], "I"}, {field_->slot1.model, "slot1"},
        {field_->slot2.model, "slot2"}, {field_->slot3.model, "slot3"}};
    return names.count(model) != 0 ? names.at(model) : "?";
  }
  // "<model> <track> <repeat> <first float>" for every play since the last clear.
  std::vector<std::string> Plays() const {
    std::vector<std::string> out;
    for (const RecordedCall& c : animators_->CallsTo(kPlaySlot)) {
      // The rate is narrowed to f32 before formatting so that it prints the same digits as the f32
      // tuning values from which tests build their expected strings.
      out.push_back(fmt::format("{} {:08X} {:X} {}", Name(c.object), c.r[0], c.r[1], static_cast<f32>(c.f[0])));
    }
    return out;
  }
  u32 AnimatorOf(u32 model) const { return ModelObject::At(model).component; }
  // Counts type queries made to this model's animator, used as the sign that a track value was
  // set. It shows that a write was attempted and how often, not which value was written.
  size_t TrackValueWrites(u32 model) const {
    size_t n = 0;
    for (const RecordedCall& c : animators_->CallsTo(animator_slot::kTypeHash)) {
      n += c.object == AnimatorOf(model) ? 1 : 0;
    }
    return n;
  }
  // The active handle is shared state rather than part of the field. 0xFFFFFFFF means that no
  // handle is active, which is what the tests expect once one has been ended.
  static u32 ActiveHandle() { return GetStateHandles().activeHandle; }

  ImageBuilder image_;
  // Points into image_, which provides the memory; nothing here frees it separately.
  BoardField* field_ = nullptr;
  std::unique_ptr<RecordingClass> animators_;
  // These maps are keyed by animator address, not by model, so entries for animators from an
  // earlier ScriptAll have no effect on the new ones.
  std::map<u32, u32> busy_;
  std::map<u32, f32> time_;
  std::map<u32, f32> length_;
  std::map<u32, u32> animator_of_;
};

TEST_F(BoardFieldTest, InitStartsEmptyAndForgetsModelsEAndF) {
  // Fills the field with ones first, so that a member Init fails to write shows up as 0xFF bytes
  // instead of a leftover zero from the Init in SetUp.
  for (u32 b = 0; b < sizeof(BoardField); b += 4) {
    Store<u32>(field_->address() + b, 0xFFFFFFFF);
  }
  BoardField::Init(field_);
  EXPECT_EQ(field_->lists.models, 0u);
  EXPECT_EQ(field_->lists.replacement, 0u);
  EXPECT_EQ(field_->lists.instances, 0u);
  EXPECT_EQ(field_->columns, 12);
  EXPECT_EQ(field_->rows, 10);
  EXPECT_EQ(f32{field_->origin.x}, 1.0f);
  EXPECT_EQ(f32{field_->farCorner.w}, 1.0f);
  EXPECT_EQ(f32{field_->cellWidth}, PoolZero());
  EXPECT_EQ(f32{field_->clock}, PoolOne());
  EXPECT_EQ(field_->modelE, 0u) << "model E must not survive initialisation";
  EXPECT_EQ(field_->modelF, 0u) << "model F must not survive initialisation";
  for (u32 w : {u32{field_->word88}, u32{field_->modelJ}, u32{field_->modelD}, u32{field_->modelA}, u32{field_->modelB},
                u32{field_->markerModel[0]}, u32{field_->markerModel[1]}, u32{field_->word160},
                u32{field_->slot1.model}, u32{field_->slot2.model}, u32{field_->slot3.model}}) {
    EXPECT_EQ(w, 0u);
  }
  EXPECT_EQ(field_->slot2.shown, 0);
  // -1 means no link node; DrawLink draws nothing while either index is -1.
  EXPECT_EQ(field_->linkNode1, -1);
  EXPECT_EQ(field_->linkNode2, -1);
  EXPECT_EQ(f32{field_->linkA.x}, f32{FieldImage().linkA.x});
  EXPECT_EQ(f32{field_->linkC.w}, f32{FieldImage().linkC.w});
  for (u32 m = 0; m < 2; ++m) {
    EXPECT_EQ(field_->markerColumn[m], 0);
    EXPECT_EQ(field_->markerRow[m], 0);
    EXPECT_EQ(field_->markerRaised[m], 1);
    EXPECT_EQ(field_->markerRaisedLoop[m], 0);
    EXPECT_EQ(field_->markerRetractedLoop[m], 0);
    EXPECT_EQ(field_->showMarker[m], 1);
  }
  for (u8 b : {field_->finishPlayed, field_->visible, field_->finished, field_->variant, field_->trackStarted}) {
    EXPECT_EQ(b, 0);
  }
}

// The two groups of calls read the marker index differently. The cell calls cut it to a byte and
// accept 0 or 1, so 0x100 acts as 0 while 2 and 255 do nothing; hide and show treat every non-zero
// value tried as marker 1, so 37 is accepted.
TEST_F(BoardFieldTest, MarkerCellsAndShowBytesTakeOnlyMarkersZeroAndOne) {
  struct Row {
    u32 index;
    int changed;  // the marker whose bytes change, -1 for none
  };
  for (const Row row : {Row{0, 0}, Row{1, 1}, Row{2, -1}, Row{255, -1}, Row{0x100, 0}}) {
    BoardField::Init(field_);
    // Passes 0 for the raised byte because Init leaves it at 1; passing 1 would not tell a changed
    // marker from an untouched one.
    BoardField::SetMarkerCell(field_, row.index, 5, 7, 0);
    // Distinct filler values show that GetMarkerCell leaves both outputs alone for an index it
    // rejects, so callers must set them beforehand.
    u8 column = 0xAA;
    u8 r = 0xBB;
    BoardField::GetMarkerCell(field_, row.index, &column, &r);
    for (int m = 0; m < 2; ++m) {
      const bool hit = m == row.changed;
      EXPECT_EQ(field_->markerColumn[m], hit ? 5 : 0) << "index " << row.index << " marker " << m;
      EXPECT_EQ(field_->markerRow[m], hit ? 7 : 0) << "index " << row.index << " marker " << m;
      EXPECT_EQ(field_->markerRaised[m], hit ? 0 : 1) << "index " << row.index << " marker " << m;
    }
    EXPECT_EQ(column, row.changed >= 0 ? 5 : 0xAA) << "index " << row.index;
    EXPECT_EQ(r, row.changed >= 0 ? 7 : 0xBB) << "index " << row.index;
  }
  BoardField::HideMarker(field_, 37);
  EXPECT_EQ(field_->showMarker[1], 0) << "any non-zero marker is marker 1";
  EXPECT_EQ(field_->showMarker[0], 1);
  BoardField::HideMarker(field_, 0);
  EXPECT_EQ(field_->showMarker[0], 0);
  BoardField::ShowMarker(field_, 37);
  EXPECT_EQ(field_->showMarker[1], 1);
}

// One field size with its expected results: which hashes models B and H should carry, which
// locator supplies the corners, and the cell where both markers start.
struct SetupCase {
  const char* name;
  u32 columns;
  u32 rows;
  u32 variant;
  u32 modelB;
  u32 modelH;
  Locator corners;
  u8 startColumn;
  u8 startRow;
};

class BoardFieldSetupTest : public BoardFieldTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(BoardFieldSetupTest, ModelsCornersMetricsAndMarkersFollowTheFieldSize) {
  const SetupCase& c = GetParam();
  // Adds bits above the low byte to show they are dropped: 12 | 0x100 is 268 and 10 | 0x300 is
  // 778, yet the field must store 12 and 10.
  BoardField::Setup(field_, FullDefinition(), c.columns | 0x100, c.rows | 0x300, c.variant);
  EXPECT_EQ(field_->columns, static_cast<s32>(c.columns)) << "only the low byte counts";
  EXPECT_EQ(field_->rows, static_cast<s32>(c.rows));
  EXPECT_EQ(field_->variant, c.variant);
  EXPECT_EQ(NodeHashOf(field_->modelA), kA);
  EXPECT_EQ(NodeHashOf(field_->modelB), c.modelB);
  EXPECT_EQ(NodeHashOf(field_->modelD), kD);
  EXPECT_EQ(NodeHashOf(field_->modelE), kE);
  EXPECT_EQ(NodeHashOf(field_->modelF), kF);
  EXPECT_EQ(NodeHashOf(field_->modelJ), kJ);
  EXPECT_EQ(NodeHashOf(field_->slot1.model), kSlot1);
  EXPECT_EQ(NodeHashOf(field_->slot2.model), kSlot2);
  EXPECT_EQ(NodeHashOf(field_->slot3.model), kSlot3);
  EXPECT_EQ(NodeHashOf(field_->markerModel[0]), c.modelH);
  EXPECT_EQ(NodeHashOf(field_->markerModel[1]), c.variant != 0 ? kI : 0u);
  // A's instance has no node table: no link nodes.
  EXPECT_EQ(field_->linkNode1, -1);
  EXPECT_EQ(field_->linkNode2, -1);

  // Every model is on the field's list: A, B, C, D, E, F, three slots, G,
  // H (and I), J; the newest first.
  std::vector<u32> listed;
  for (u32 m = field_->lists.models; m != 0; m = ModelObject::At(m).next) listed.push_back(m);
  ASSERT_EQ(listed.size(), c.variant != 0 ? 13u : 12u);
  EXPECT_EQ(listed.front(), field_->modelJ);
  EXPECT_EQ(listed.back(), field_->modelA);
  // New models go to the front, so the oldest three sit at the end as C, B, A. The list is how the
  // test reaches C, and it proves which corner locator was chosen.
  EXPECT_EQ(NodeHashOf(listed[listed.size() - 3]), c.corners.node) << "model C comes after B";

  // These models must start hidden but with the snap still pending, so both flags are checked
  // together.
  for (u32 hidden : {u32{field_->modelD}, u32{field_->slot1.model}, u32{field_->markerModel[0]}}) {
    EXPECT_EQ(ModelObject::At(hidden).flags & (model_flag::kShown | model_flag::kSnapPending),
              model_flag::kSnapPending);
  }
  EXPECT_EQ(Load<u8>(ModelObject::At(field_->markerModel[0]).firstInstance + 88), 0);

  EXPECT_EQ(f32{field_->origin.x}, f32{c.corners.a.x});
  EXPECT_EQ(f32{field_->origin.y}, f32{c.corners.a.y});
  EXPECT_EQ(f32{field_->farCorner.x}, f32{c.corners.b.x});
  EXPECT_EQ(f32{field_->farCorner.y}, f32{c.corners.b.y});
  // The metrics are compared for exact equality, so this arithmetic has to round as Setup does.
  // The 11 by 9 case makes that matter: 20 / 11 and -16 / 9 have no exact float value.
  const f32 w = (f32{c.corners.b.x} - f32{c.corners.a.x}) / static_cast<f32>(c.columns);
  const f32 h = (f32{c.corners.b.y} - f32{c.corners.a.y}) / static_cast<f32>(c.rows);
  EXPECT_EQ(f32{field_->cellWidth}, w);
  EXPECT_EQ(f32{field_->cellHeight}, h);
  // The fused step adds w * w without rounding it first, while h * h is rounded before the sum.
  // Swapping the two or using plain products could change the last bit and fail the comparison.
  const f32 diagonal = std::sqrt(std::fmaf(w, w, h * h));
  EXPECT_EQ(f32{field_->cellDiagonal}, diagonal);
  const f32 sx = static_cast<f32>(c.columns) * w;
  const f32 sy = static_cast<f32>(c.rows) * h;
  // Reach is the diagonal of the whole field plus a tuned multiple of one cell's diagonal. For 12
  // by 10 the first part is sqrt(24 * 24 + 20 * 20), about 31.24.
  EXPECT_EQ(f32{field_->reach}, std::fmaf(FieldImage().reachFactor, diagonal, std::sqrt(sx * sx + sy * sy)));

  // Both markers get a start cell even when the variant is 0 and marker 1 has no model.
  for (u32 m = 0; m < 2; ++m) {
    EXPECT_EQ(field_->markerColumn[m], c.startColumn);
    EXPECT_EQ(field_->markerRow[m], c.startRow);
    EXPECT_EQ(field_->markerRaised[m], 1);
  }
}

// The start cell is half of each count, rounded down: 12 by 10 gives 6, 5 and 11 by 9 gives 5, 4.
// The 11 by 9 row also separates two choices, since it shares model B with the 12 column field but
// its corners with the 10 column one.
INSTANTIATE_TEST_SUITE_P(Sizes, BoardFieldSetupTest,
                         ::testing::Values(SetupCase{"TwelveByTen", 12, 10, 0, kB, kH, kTwelve, 6, 5},
                                           SetupCase{"TenByEight", 10, 8, 0, kBTen, kH, kOther, 5, 4},
                                           SetupCase{"TenByEightTwoMarkers", 10, 8, 1, kBTen, kHVariant, kOther, 5, 4},
                                           SetupCase{"ElevenByNine", 11, 9, 0, kB, kH, kOther, 5, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardFieldTest, SetupWithoutDefinitionStillSetsCountsMarkersAndMetrics) {
  // Sets both track bytes first so that the zeros expected at the end can only come from Setup.
  field_->trackStarted = 1;
  field_->trackRequested = 1;
  BoardField::Setup(field_, 0, 12, 10, 0);
  EXPECT_EQ(field_->lists.models, 0u);
  EXPECT_EQ(field_->markerColumn[1], 6);
  EXPECT_EQ(field_->markerRow[0], 5);
  EXPECT_EQ(f32{field_->cellWidth}, 0.0f) << "equal corners after initialisation give no width";
  EXPECT_EQ(f32{field_->cellHeight}, 0.0f);
  EXPECT_EQ(f32{field_->reach}, 0.0f);
  EXPECT_EQ(field_->trackStarted, 0);
  EXPECT_EQ(field_->trackRequested, 0);
}

TEST_F(BoardFieldTest, CornerLocatorsSkipNullEntriesAndIgnoreCountsOfZeroOrLess) {
  // The count is signed. Zero and -1 must both leave the corners at the 1.0 that Init gave them,
  // so -1 must not be taken as a huge unsigned count.
  for (const s32 count : {0, -1}) {
    BoardField::Init(field_);
    const u32 locator = LocatorNode(kTwelve);
    Store<s32>(locator + 8, count);
    BoardField::Setup(field_, Definition({locator}), 12, 10, 0);
    EXPECT_EQ(f32{field_->origin.x}, 1.0f) << "count " << count;
    EXPECT_EQ(f32{field_->farCorner.y}, 1.0f) << "count " << count;
  }
  BoardField::Init(field_);
  const u32 locator = LocatorNode(kTwelve);
  // Drops corner A alone: the origin keeps its initial 1 while the far corner still becomes 26, so
  // one missing entry does not stop the walk.
  Store<u32>(CornerAEntry(locator), 0);
  BoardField::Setup(field_, Definition({locator}), 12, 10, 0);
  EXPECT_EQ(f32{field_->origin.x}, 1.0f);
  EXPECT_EQ(f32{field_->farCorner.x}, f32{kTwelve.b.x});
}

TEST_F(BoardFieldTest, CornerLocatorWhoseTablesLeaveItsBlockOrTheirAlignmentReadsNothing) {
  // A live allocation that is not the locator's, holding a copy of its tables.
  const u32 elsewhere = Zeroed(0x100);
  struct Case {
    const char* name;
    void (*damage)(u32 locator, u32 elsewhere);
  };
  // Each case breaks one rule on its own. A count of 50000 needs 200000 bytes of entry words in a
  // block of 0x180; the last case shifts the vectors by 4 bytes, which still fit in the block, so
  // alignment alone can reject them.
  const Case cases[] = {
      {"a count past its tables", [](u32 locator, u32) { Store<s32>(locator + 8, 50000); }},
      {"vectors in another live allocation",
       [](u32 locator, u32 elsewhere) {
         // Copies the vectors of the root and corner A, so the foreign table holds usable data. If
         // Setup read it, the origin would become 2 instead of staying at 1.
         std::memcpy(Translate<u8>(elsewhere), Translate<u8>(Load<u32>(locator + 16)), 32);
         Store<u32>(locator + 16, elsewhere);
       }},
      {"vectors on 4 bytes, not 16", [](u32 locator, u32) { Store<u32>(locator + 16, Load<u32>(locator + 16) + 4); }},
  };
  for (const Case& c : cases) {
    BoardField::Init(field_);
    // A new capture for each case, so a message logged by an earlier case cannot satisfy the check
    // for this one.
    orv::testing::ScopedLogCapture log;
    const u32 locator = LocatorNode(kTwelve);
    const u32 definition = Definition({locator});
    c.damage(locator, elsewhere);
    BoardField::Setup(field_, definition, 12, 10, 0);
    EXPECT_EQ(f32{field_->origin.x}, 1.0f) << c.name;
    EXPECT_EQ(f32{field_->farCorner.y}, 1.0f) << c.name;
    EXPECT_TRUE(log.Contains("reaches outside its block")) << c.name;
  }
  // An entry in another live allocation or off its word is skipped, as a
  // null one is.
  for (const bool off_its_word : {false, true}) {
    BoardField::Init(field_);
    const u32 locator = LocatorNode(kTwelve);
    const u32 definition = Definition({locator});
    const u32 entry = Load<u32>(CornerAEntry(locator));
    // Both targets hold a readable record: one is 2 bytes further on in the same block, the other
    // lies in a foreign block, past the 32 bytes copied there above. Only the place of the record
    // can be the reason to skip it.
    const u32 to = off_its_word ? entry + 2 : elsewhere + 0x80;
    // The 12 bytes cover the links and the name hash. Source and target overlap when the shift is
    // 2 bytes, which memmove allows and memcpy does not.
    std::memmove(Translate<u8>(to), Translate<u8>(entry), 12);
    Store<u32>(CornerAEntry(locator), to);
    BoardField::Setup(field_, definition, 12, 10, 0);
    EXPECT_EQ(f32{field_->origin.x}, 1.0f) << std::hex << to;
    EXPECT_EQ(f32{field_->farCorner.x}, f32{kTwelve.b.x}) << std::hex << to;
  }
}

TEST_F(BoardFieldTest, SetupPlaysEveryModelsOpeningTrack) {
  tol::system::ScopedCallLog log;
  // Catches the plays made inside Setup, which ScriptAll would come too late for. The double must
  // exist before Setup creates and plays the animators.
  orv::testing::InstanceGroupDouble player(InstanceGroupClassTable());
  BoardField::Setup(field_, FullDefinition(), 10, 8, 1);
  std::vector<std::string> plays;
  for (const std::string& call : log.calls()) {
    // A match at position 0 means the call starts with this text; other calls in the log are
    // ignored.
    if (call.rfind("InstanceGroup::Play", 0) == 0) plays.push_back(call);
  }
  const f32 k1 = FieldImage().fieldRate;
  // The comparison covers order as well as arguments. A and B open at rate 0, the markers and J at
  // the field rate; D and the slots play nothing until Start.
  EXPECT_EQ(plays, (std::vector<std::string>{
                       "InstanceGroup::Play F7050A5B 0 0 7FFFFFFF 0",                    // A
                       "InstanceGroup::Play F7050A5B 0 0 7FFFFFFF 0",                    // B
                       "InstanceGroup::Play B363364E 0 0 00000000 0",                    // E
                       "InstanceGroup::Play B363364E 0 0 00000000 0",                    // F
                       fmt::format("InstanceGroup::Play F7050A5B {} 0 7FFFFFFF 0", k1),  // H
                       fmt::format("InstanceGroup::Play F7050A5B {} 0 7FFFFFFF 0", k1),  // I
                       fmt::format("InstanceGroup::Play F7050A5B {} 0 00000000 0", k1),  // J
                   }));
}

TEST_F(BoardFieldTest, StartAndFinishPlayTheirSequences) {
  // Gives the rates different values so that each play shows which one it used: 0.5 is the marker
  // start, 2 the field rate, 3 the finish rate and 4 the closing rate of D.
  FieldImage().fieldRate = 2.0f;
  FieldImage().markerStart = 0.5f;
  FieldImage().finishRate = 3.0f;
  FieldImage().closingRateD = 4.0f;
  FieldImage().mainTrackScale = 6.0f;
  FieldImage().mainTrackDivisor = 4.0f;
  BoardField::Setup(field_, FullDefinition(), 10, 8, 1);
  ScriptAll();
  // Has to be in place before Start, which takes D's length when it sets model A's track.
  length_[AnimatorOf(field_->modelD)] = 10.0f;
  BoardField::Start(field_);
  EXPECT_EQ(field_->visible, 1);
  EXPECT_EQ(field_->trackRequested, 1);
  EXPECT_EQ(Plays(), (std::vector<std::string>{"slot2 B363364E 0 0.5", "slot1 B363364E 0 0.5", "slot3 B363364E 0 0.5",
                                               "E B363364E 0 0.5", "F B363364E 0 0.5", "B F7050A5B 0 2",
                                               "D B363364E 0 2", "A F7050A5B 0 2"}));
  EXPECT_EQ(TrackValueWrites(field_->modelA), 1u) << "model A's track follows D's length";
  for (u32 shown :
       {u32{field_->markerModel[0]}, u32{field_->markerModel[1]}, u32{field_->modelD}, u32{field_->slot3.model}}) {
    EXPECT_NE(ModelObject::At(shown).flags & model_flag::kShown, 0u);
  }
  EXPECT_EQ(field_->slot1.shown, 1);

  // Empties the record so that the next list holds the plays of Finish alone.
  animators_->Clear();
  BoardField::Finish(field_);
  EXPECT_EQ(field_->finished, 1);
  EXPECT_EQ(Plays(), (std::vector<std::string>{"E B363364E 0 3", "F B363364E 0 3", "D B363364E 0 4"}));
  for (const FieldEffectSlot* s : {&field_->slot1, &field_->slot2, &field_->slot3}) {
    EXPECT_EQ(s->shown, 0);
    EXPECT_EQ(ModelObject::At(s->model).flags & model_flag::kShown, 0u);
  }
}

// Covers two ways of having no length to follow: no model D at all, and a model D without an
// animator. In both, Start must leave A's track value alone.
TEST_F(BoardFieldTest, StartWithoutModelDLeavesModelATrackAlone) {
  BoardField::Setup(field_, FullDefinition(), 12, 10, 0);
  ScriptAll();
  field_->modelD = 0;
  BoardField::Start(field_);
  EXPECT_EQ(TrackValueWrites(field_->modelA), 0u);
  animators_->Clear();
  // A second Setup brings back the model D pointer cleared above; its models are new, so they need
  // scripting again.
  BoardField::Setup(field_, FullDefinition(), 12, 10, 0);
  ScriptAll();
  ModelObject::At(field_->modelD).component = 0;
  BoardField::Start(field_);
  EXPECT_EQ(TrackValueWrites(field_->modelA), 0u);
}

TEST_F(BoardFieldTest, EffectSlotPlaysOnOnceAndKeepsBusyRequestsOff) {
  BoardField::Setup(field_, FullDefinition(), 12, 10, 0);
  ScriptAll();
  const u32 animator = AnimatorOf(field_->slot1.model);
  BoardField::SetSlot1Active(field_, 1);
  EXPECT_TRUE(Plays().empty()) << "a slot that is not shown never plays";
  EXPECT_EQ(field_->slot1.active, 0);

  FieldEffectSlot::Show(&field_->slot1);
  // The repeated call checks that Show acts on the change to shown, not on every call; a second
  // play would restart the track.
  FieldEffectSlot::Show(&field_->slot1);
  EXPECT_EQ(Plays().size(), 1u) << "showing twice plays once";
  animators_->Clear();

  BoardField::SetSlot1Active(field_, 1);
  BoardField::SetSlot1Active(field_, 1);
  EXPECT_EQ(Plays(), (std::vector<std::string>{"slot1 F7050A5B 0 1"}));
  EXPECT_EQ(field_->slot1.active, 1);

  animators_->Clear();
  busy_[animator] = 1;
  // The refused request is not remembered. The slot stays active after its animator falls idle,
  // until the caller asks again, as the test does below.
  BoardField::SetSlot1Active(field_, 0);
  EXPECT_TRUE(Plays().empty());
  EXPECT_EQ(field_->slot1.active, 1) << "switching off while busy keeps the slot active";
  busy_[animator] = 0;
  BoardField::SetSlot1Active(field_, 0);
  EXPECT_EQ(Plays(), (std::vector<std::string>{fmt::format("slot1 {:08X} 7FFFFFFF 1", NameId("fx_idle"))}));
  EXPECT_EQ(field_->slot1.active, 0);
  // The other setters reach their own slots.
  field_->slot2.shown = 1;
  // Setting the byte directly is enough, as the setters look at shown and do not need a call to
  // Show.
  field_->slot3.shown = 1;
  BoardField::SetSlot2Active(field_, 1);
  BoardField::SetSlot3Active(field_, 1);
  EXPECT_EQ(field_->slot2.active, 1);
  EXPECT_EQ(field_->slot3.active, 1);
}

TEST_F(BoardFieldTest, ClearDestroysTheModelsAndKeepsModelJAndTheSlots) {
  BoardField::Setup(field_, FullDefinition(), 12, 10, 0);
  const u32 j = field_->modelJ;
  const u32 slot = field_->slot1.model;
  GetStateHandles().activeHandle = field_handle::kMiddle;
  BoardField::Clear(field_);
  EXPECT_EQ(field_->lists.models, 0u);
  for (u32 w : {u32{field_->modelD}, u32{field_->modelE}, u32{field_->modelA}, u32{field_->modelB}, u32{field_->modelF},
                u32{field_->markerModel[0]}, u32{field_->markerModel[1]}}) {
    EXPECT_EQ(w, 0u);
  }
  // J and the slots keep their old words although the model list is now empty, so after Clear
  // these words no longer name a listed model until Setup runs again.
  EXPECT_EQ(field_->modelJ, j);
  EXPECT_EQ(field_->slot1.model, slot);
  EXPECT_EQ(ActiveHandle(), 0xFFFFFFFFu);
  BoardField::Clear(field_);
  EXPECT_EQ(field_->lists.models, 0u) << "clearing twice is safe";
}

TEST_F(BoardFieldTest, ClearReleasesAndFreesBareRenderInstances) {
  // Two chained instances that belong to no model. They come from AllocateMemory because Clear
  // frees them, and both must be released, which proves that the chain is followed to its end.
  const u32 bare = Zeroed(kRenderInstanceSize);
  RenderInstance::At(bare).next = Zeroed(kRenderInstanceSize);
  field_->lists.instances = bare;
  tol::system::ScopedCallLog log;
  BoardField::Clear(field_);
  EXPECT_EQ(log.Only({"RenderInstance::ReleaseResources"}).size(), 2u) << "bare instances have no class table";
  EXPECT_EQ(field_->lists.instances, 0u);
}

// A point in model D's track, given as time divided by length, and the handle Update should make
// active there.
struct PhaseCase {
  const char* name;
  f32 progress;
  u32 handle;
};

class BoardFieldPhaseTest : public BoardFieldTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(BoardFieldPhaseTest, ModelDProgressPicksTheActiveHandle) {
  FieldImage().firstPhaseEnd = 0.25f;
  FieldImage().secondPhaseEnd = 0.75f;
  BoardField::Setup(field_, FullDefinition(), 12, 10, 0);
  ScriptAll();
  BoardField::Start(field_);
  const u32 d = AnimatorOf(field_->modelD);
  // Multiplying and dividing by 8 is exact in binary floats, so values one step away from a limit
  // reach Update unchanged. A length such as 10 could round them onto the limit.
  length_[d] = 8.0f;
  time_[d] = GetParam().progress * 8.0f;
  // A busy animator and a started track put Update in the state where it reads progress, instead
  // of starting the track or ending the handle.
  busy_[d] = 1;
  field_->trackStarted = 1;
  GetStateHandles().activeHandle = 0xFFFFFFFF;
  BoardField::Update(field_);
  EXPECT_EQ(ActiveHandle(), GetParam().handle);
}

// Tests each limit and its nearest float neighbours. A limit belongs to the phase it begins: below
// 0.25 is opening, 0.25 up to but not including 0.75 is middle, and 0.75 onwards is closing.
INSTANTIATE_TEST_SUITE_P(
    Progress, BoardFieldPhaseTest,
    ::testing::Values(PhaseCase{"JustBelowFirst", std::nextafter(0.25f, 0.0f), field_handle::kOpening},
                      PhaseCase{"AtFirst", 0.25f, field_handle::kMiddle},
                      PhaseCase{"JustAboveFirst", std::nextafter(0.25f, 1.0f), field_handle::kMiddle},
                      PhaseCase{"JustBelowSecond", std::nextafter(0.75f, 0.0f), field_handle::kMiddle},
                      PhaseCase{"AtSecond", 0.75f, field_handle::kClosing},
                      PhaseCase{"JustAboveSecond", std::nextafter(0.75f, 1.0f), field_handle::kClosing}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardFieldTest, UpdateStartsModelDOnlyWhenRequestedAndIdle) {
  FieldImage().trackValueScale = 3.0f;
  FieldImage().trackValueDivisor = 2.0f;
  BoardField::Setup(field_, FullDefinition(), 12, 10, 0);
  ScriptAll();
  const u32 d = AnimatorOf(field_->modelD);
  const u32 e = AnimatorOf(field_->modelE);
  busy_[e] = 1;
  length_[d] = 4.0f;
  // D is idle here, so the missing request is the one thing that keeps its track from starting.
  BoardField::Update(field_);
  EXPECT_EQ(field_->trackStarted, 0) << "nothing requested the track yet";
  field_->trackRequested = 1;
  // Now the request is there but D is busy. The request survives this update, since the third one
  // starts the track without asking again.
  busy_[d] = 1;
  animators_->Clear();
  BoardField::Update(field_);
  EXPECT_EQ(field_->trackStarted, 0) << "a running track is not restarted";
  busy_[d] = 0;
  animators_->Clear();
  BoardField::Update(field_);
  EXPECT_EQ(field_->trackStarted, 1);
  std::vector<std::string> plays = Plays();
  ASSERT_FALSE(plays.empty());
  EXPECT_EQ(plays.front(), "D F7050A5B 0 1");
  EXPECT_EQ(TrackValueWrites(field_->modelD), 1u);

  // Finishing ends the handle on the next update, even while D runs.
  busy_[d] = 1;
  // Starts from an active handle, so the end value shows that finished takes priority over a
  // running D.
  GetStateHandles().activeHandle = field_handle::kMiddle;
  field_->finished = 1;
  BoardField::Update(field_);
  EXPECT_EQ(ActiveHandle(), 0xFFFFFFFFu);
}

TEST_F(BoardFieldTest, UpdateWithoutModelDsAnimatorEndsTheHandle) {
  BoardField::Setup(field_, FullDefinition(), 12, 10, 0);
  ScriptAll();
  ModelObject::At(field_->modelD).component = 0;
  // Requested and started are both set, so the missing animator is what makes Update end the
  // handle.
  field_->trackRequested = 1;
  field_->trackStarted = 1;
  GetStateHandles().activeHandle = field_handle::kOpening;
  BoardField::Update(field_);
  EXPECT_EQ(ActiveHandle(), 0xFFFFFFFFu);
}

TEST_F(BoardFieldTest, UpdateLoopsEAndFUntilFinishedThenClosesOnce) {
  BoardField::Setup(field_, FullDefinition(), 12, 10, 0);
  ScriptAll();
  BoardField::Update(field_);
  std::vector<std::string> plays = Plays();
  // At least two, because other models, such as the marker, may play in the same update; only the
  // first two places are fixed.
  ASSERT_GE(plays.size(), 2u);
  EXPECT_EQ(plays[0], "E F7050A5B 7FFFFFFF 1");
  EXPECT_EQ(plays[1], "F F7050A5B 7FFFFFFF 1");

  field_->finished = 1;
  const u32 e = AnimatorOf(field_->modelE);
  // E decides when the closing may begin: while it is busy, finished alone does not play B's
  // closing track.
  busy_[e] = 1;
  animators_->Clear();
  BoardField::Update(field_);
  EXPECT_EQ(field_->finishPlayed, 0) << "E still runs";
  busy_[e] = 0;
  BoardField::Update(field_);
  // The second idle update must add nothing, since finishPlayed is already set; the list below
  // would otherwise hold two entries for B.
  BoardField::Update(field_);
  std::vector<std::string> closing;
  for (const std::string& p : Plays()) {
    if (p.rfind("B ", 0) == 0) closing.push_back(p);
  }
  EXPECT_EQ(closing, (std::vector<std::string>{fmt::format("B F7050A5B 0 {}", f32{FieldImage().reverseRate})}));
  EXPECT_EQ(field_->finishPlayed, 1);

  // Without model B the closing still counts as played.
  field_->finishPlayed = 0;
  // Cleared only after the closing plays were collected, because Name needs this pointer to print
  // B.
  field_->modelB = 0;
  BoardField::Update(field_);
  EXPECT_EQ(field_->finishPlayed, 1);
}

TEST_F(BoardFieldTest, MarkerLoopsSwitchOnlyWhenTheRaisedByteChanges) {
  FieldImage().markerHeight = 0.25f;
  BoardField::Setup(field_, FullDefinition(), 10, 8, 1);
  ScriptAll();
  // Takes the animators from E and F, so this also shows that marker handling does not depend on
  // them.
  ModelObject::At(field_->modelE).component = 0;
  ModelObject::At(field_->modelF).component = 0;
  const u32 h = AnimatorOf(field_->markerModel[0]);
  const u32 i = AnimatorOf(field_->markerModel[1]);
  // Lists the track hashes played on one animator in call order, which keeps the two markers
  // apart.
  const auto marker_plays = [&](u32 animator) {
    std::vector<u32> tracks;
    for (const RecordedCall& c : animators_->CallsTo(kPlaySlot)) {
      if (c.object == animator) tracks.push_back(c.r[0]);
    }
    return tracks;
  };
  // Init leaves the raised byte at 1 and both loop bytes at 0, so neither loop counts as running
  // and the first update has to start the raised one.
  BoardField::Update(field_);
  EXPECT_EQ(marker_plays(h), (std::vector<u32>{0xF7050A5B})) << "the first update raises both markers";
  EXPECT_EQ(marker_plays(i), (std::vector<u32>{0xF7050A5B}));
  BoardField::SetMarkerCell(field_, 0, 3, 2, 0);
  BoardField::Update(field_);
  // Each change is followed by two updates. Five updates give three plays in all, so an unchanged
  // raised byte does not restart the loop.
  BoardField::Update(field_);
  BoardField::SetMarkerCell(field_, 0, 3, 2, 1);
  BoardField::Update(field_);
  BoardField::Update(field_);
  EXPECT_EQ(marker_plays(h), (std::vector<u32>{0xF7050A5B, 0x54840A5A, 0xF7050A5B}));
  EXPECT_EQ(marker_plays(i), (std::vector<u32>{0xF7050A5B}));

  const ModelObject& m = ModelObject::At(field_->markerModel[0]);
  GuestVector4 centre;
  // Taking the expected point from GetCellCentre ties the marker to the same rule. Cell 3, 2 lies
  // at x = -10 + 3.5 * 2 = -3 and y = 8 - 2.5 * 2 = 3, and the marker stands 0.25 above it.
  BoardField::GetCellCentre(&centre, field_, 3, 2);
  EXPECT_EQ(f32{m.position.x}, f32{centre.x});
  EXPECT_EQ(f32{m.position.y}, f32{centre.y});
  EXPECT_EQ(f32{m.position.z}, f32{centre.z} + 0.25f);

  // A marker without a model is skipped; the other is still placed.
  field_->markerModel[0] = 0;
  BoardField::SetMarkerCell(field_, 1, 4, 4, 0);
  BoardField::Update(field_);
  EXPECT_EQ(marker_plays(i), (std::vector<u32>{0xF7050A5B, 0x54840A5A}));
}

TEST_F(BoardFieldTest, DrawShowsMarkersByTheirVisibilityBytes) {
  BoardField::Setup(field_, FullDefinition(), 10, 8, 1);
  const auto shown = [](u32 model) { return (ModelObject::At(model).flags & model_flag::kShown) != 0; };
  struct Row {
    u8 visible, showH, showI;
    bool h, i;
  };
  // A marker is shown only if the field is visible and its own byte is set. The last row has both
  // marker bytes set and still shows neither.
  for (const Row r :
       {Row{1, 1, 1, true, true}, Row{1, 0, 1, false, true}, Row{1, 1, 0, true, false}, Row{0, 1, 1, false, false}}) {
    field_->visible = r.visible;
    field_->showMarker[0] = r.showH;
    field_->showMarker[1] = r.showI;
    tol::system::ScopedCallLog log;
    BoardField::Draw(field_);
    EXPECT_EQ(shown(field_->markerModel[0]), r.h) << int{r.visible} << int{r.showH} << int{r.showI};
    EXPECT_EQ(shown(field_->markerModel[1]), r.i) << int{r.visible} << int{r.showH} << int{r.showI};
    // The lists are drawn once in each row, even when the field is not visible; hiding works
    // through the models' shown flags.
    EXPECT_EQ(log.Only({"ObjectLists::DrawAll"}).size(), 1u);
  }
}

TEST_F(BoardFieldTest, ModelJTableHeadNeedsModelInstanceAndTable) {
  EXPECT_EQ(BoardField::GetModelJTableHead(field_), 0u);
  // Adds one link of the chain at a time, model, then instance, then table, so each null along the
  // way is checked before the full path returns a value.
  const u32 j = image_.Reserve(sizeof(ModelObject));
  field_->modelJ = j;
  EXPECT_EQ(BoardField::GetModelJTableHead(field_), 0u) << "no instance";
  const u32 instance = image_.Reserve(kRenderInstanceSize);
  ModelObject::At(j).firstInstance = instance;
  EXPECT_EQ(BoardField::GetModelJTableHead(field_), 0u) << "no table";
  // The table pointer is at +68 of the instance. The result is the first word of the table, and
  // the second word is there to show that it is not the one read.
  Store<u32>(instance + 68, image_.Words({0x12345678, 1}));
  EXPECT_EQ(BoardField::GetModelJTableHead(field_), 0x12345678u);
}

TEST_F(BoardFieldTest, RestartModelJReplaysItsTrackAndEndsTheHandle) {
  BoardField::Setup(field_, FullDefinition(), 12, 10, 0);
  ScriptAll();
  GetStateHandles().activeHandle = field_handle::kClosing;
  BoardField::RestartModelJ(field_);
  EXPECT_EQ(Plays(), (std::vector<std::string>{fmt::format("J F7050A5B 0 {}", f32{FieldImage().reverseRate})}));
  EXPECT_EQ(ActiveHandle(), 0xFFFFFFFFu);
}

TEST_F(BoardFieldTest, DrawLinkJoinsModelAsTwoLinkNodes) {
  const u32 a = image_.Reserve(sizeof(ModelObject));
  const u32 instance = image_.Reserve(kRenderInstanceSize);
  const u32 definition = image_.Reserve(16);
  const u32 nodes = AllocateMemory(12);
  // The count at +8 and the table at +12 are what DrawLink checks its node indices against, the
  // same places LocatorNode fills.
  Store<u32>(definition + 8, 3);
  Store<u32>(definition + 12, nodes);
  RenderInstance::At(instance).definition = definition;
  const u32 matrices = image_.Reserve(3 * 64);
  // Puts a different point in each matrix, at +48 where the translation is. Node 2 becomes (2, 12,
  // 22) and node 0 becomes (0, 10, 20), so the drawn line also shows which end comes first.
  for (u32 n = 0; n < 3; ++n) {
    *Translate<GuestVector4>(matrices + 64 * n + 48) = {static_cast<f32>(n), 10.0f + n, 20.0f + n, 1.0f};
  }
  RenderInstance::At(instance).worldMatrices = matrices;
  ModelObject::At(a).firstInstance = instance;
  field_->modelA = a;
  struct Row {
    s32 node1, node2;
    bool drawn;
  };
  // With three nodes the valid indices are 0 to 2. The last row uses 3, the first value out of
  // range, and the middle rows leave out one end each.
  for (const Row r : {Row{2, 0, true}, Row{-1, 0, false}, Row{2, -1, false}, Row{3, 0, false}}) {
    field_->linkNode1 = r.node1;
    field_->linkNode2 = r.node2;
    overlay_test::OverlayRecorder overlay(image_);
    BoardField::DrawLink(field_);
    const std::vector<std::string> lines = overlay.Lines();
    if (r.drawn) {
      EXPECT_EQ(lines, (std::vector<std::string>{"ObjectOverlay::Draw 6040FFFF (2 12 22) (0 10 20)"}));
    } else {
      EXPECT_TRUE(lines.empty()) << r.node1 << " " << r.node2;
    }
  }
  // The indices set next are valid, so the null matrix table alone has to stop the drawing.
  RenderInstance::At(instance).worldMatrices = 0;
  field_->linkNode1 = 1;
  field_->linkNode2 = 0;
  tol::system::ScopedCallLog log;
  BoardField::DrawLink(field_);
  EXPECT_TRUE(log.calls().empty());
}

TEST_F(BoardFieldTest, AdvanceStepsTheClockAndCellCentresUseTheHalfCell) {
  FieldImage().clockStep = 0.125f;
  BoardField::Advance(field_, Translate<GuestVector4>(image_.Floats({1, 1, 1, 1})));
  EXPECT_EQ(f32{field_->clock}, PoolOne() + 0.125f);
  field_->origin = {2.0f, 30.0f, 5.0f, 1.0f};
  field_->cellWidth = 2.0f;
  // A negative height makes rows run downwards. Cell 0, 0 is centred half a cell in from the
  // origin: x = 2 + 0.5 * 2 = 3 and y = 30 - 0.5 * 4 = 28, with z taken from the origin as it is.
  field_->cellHeight = -4.0f;
  GuestVector4 c;
  BoardField::GetCellCentre(&c, field_, 0, 0);
  EXPECT_EQ(f32{c.x}, 3.0f);
  EXPECT_EQ(f32{c.y}, 28.0f);
  EXPECT_EQ(f32{c.z}, 5.0f);
  // Column 255 is far outside the 12 columns and is not clamped: x = 2 + 255.5 * 2 = 513. Row 3
  // gives y = 30 - 3.5 * 4 = 16.
  BoardField::GetCellCentre(&c, field_, 255, 3);
  EXPECT_EQ(f32{c.x}, 2.0f + 255.5f * 2.0f);
  EXPECT_EQ(f32{c.y}, 30.0f - 3.5f * 4.0f);
}

}  // namespace
