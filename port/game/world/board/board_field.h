#pragma once

// The board field: the playing field the board game runs on. It gives the
// board its cell grid in world space (origin, cell size, reach of the beam's
// model test), dresses it with models A to J and three effect slots, shows
// two cell markers, and switches the field between its running and finished
// looks. The board's owner embeds one (at its byte 1024), initialises it
// once, sets it up for every board it builds and updates and draws it every
// frame. It has no class table: every operation takes the field first.

#include <type_traits>

#include "port/game/core/maths/quaternion.h"
#include "port/game/render/layers/object_lists.h"
#include "port/generated/default/orvendrake_pch.h"

struct ModelRayQuery;

// One of the field's effect slots: a model switched between an on track
// and an off loop.
struct FieldEffectSlot {
  be<u32> model;  // +0: ModelObject, or 0
  u8 active;      // +4
  u8 spare;       // +5
  u8 shown;       // +6: the model is shown
  u8 byte7;

  // Plays the on track once (on) or the off loop (off); nothing while the
  // slot is not shown, and an off request while the track runs is dropped.
  static void SetActive(FieldEffectSlot* slot, u8 on);
  static void Reset(FieldEffectSlot* slot);
  // The slot's model from the definition, linked into the field's models
  // and hidden; the slot's bytes cleared.
  static void Create(struct BoardField* field, FieldEffectSlot* slot, u32 definition, u32 node_hash);
  // Plays the opening once and shows the model; a shown slot stays as it is.
  static void Show(FieldEffectSlot* slot);
  static void Hide(FieldEffectSlot* slot);
};
static_assert(sizeof(FieldEffectSlot) == 8);
static_assert(offsetof(FieldEffectSlot, active) == 4 && offsetof(FieldEffectSlot, shown) == 6);
static_assert(std::is_trivially_copyable_v<FieldEffectSlot>);

// Node hashes and tracks the field's code names.
namespace board_track {
inline constexpr u32 kDefault = 0xF7050A5B;
inline constexpr u32 kRetracted = 0x54840A5A;
inline constexpr u32 kFinish = 0xB363364E;
inline constexpr u32 kEndless = 0x7FFFFFFF;
}  // namespace board_track

// The three active handles the field's progress picks from.
namespace field_handle {
inline constexpr u32 kOpening = 0x59EEB6D2;
inline constexpr u32 kMiddle = 0x644867D2;
inline constexpr u32 kClosing = 0x56413484;
}  // namespace field_handle

struct alignas(16) BoardField {
  ObjectLists lists;          // +0: the field's models live in lists.models
  be<s32> columns;            // +12
  be<s32> rows;               // +16
  be<u32> words20[3];         // +20
  GuestVector4 origin;        // +32: corner of cell (0, 0)
  GuestVector4 farCorner;     // +48
  be<f32> cellWidth;          // +64
  be<f32> cellHeight;         // +68: negative in use, rows grow towards -y
  be<f32> cellDiagonal;       // +72
  be<f32> reach;              // +76: length of the beam's model test
  u8 markerColumn[2];         // +80
  u8 markerRow[2];            // +82
  be<f32> clock;              // +84
  be<u32> word88;             // +88
  be<u32> modelJ;             // +92
  be<u32> modelD;             // +96: its track's progress picks the active handle
  be<u32> modelE;             // +100
  be<u32> modelA;             // +104: the main model, with the link nodes
  be<u32> modelB;             // +108
  be<u32> modelF;             // +112
  FieldEffectSlot slot1;      // +116
  FieldEffectSlot slot3;      // +124
  FieldEffectSlot slot2;      // +132
  be<u32> markerModel[2];     // +140: H and I
  u8 finishPlayed;            // +148
  u8 visible;                 // +149
  u8 markerRaised[2];         // +150
  u8 markerRaisedLoop[2];     // +152
  u8 markerRetractedLoop[2];  // +154
  u8 finished;                // +156
  u8 variant;                 // +157: two markers when set
  u8 showMarker[2];           // +158
  be<u32> word160;            // +160
  be<u32> words164[3];        // +164
  GuestVector4 linkC;         // +176
  GuestVector4 linkA;         // +192
  GuestVector4 linkB;         // +208
  be<s32> linkNode1;          // +224: node index of model A, -1 for none
  be<s32> linkNode2;          // +228
  u8 trackStarted;            // +232
  u8 trackRequested;          // +233
  u8 bytes234[6];

  u32 address() const { return tol::memory::HostToGuest(this); }
  static BoardField* At(u32 field) { return Translate<BoardField>(field); }

  static void Init(BoardField* field);
  // Destroys the field's objects and forgets its models; model J and the
  // effect slots are kept.
  static void Clear(BoardField* field);
  // The vector to every model of the field, then one clock step.
  static void Advance(BoardField* field, const GuestVector4* vector);
  // The overlay line between model A's two link nodes.
  static void DrawLink(BoardField* field);
  static void ShowMarker(BoardField* field, u32 marker);
  static void HideMarker(BoardField* field, u32 marker);
  // Markers 0 and 1 only; other indices read and change nothing.
  static void GetMarkerCell(const BoardField* field, u32 index, u8* column, u8* row);
  static void SetMarkerCell(BoardField* field, u32 index, u8 column, u8 row, u8 raised);
  static u32 GetModelJTableHead(const BoardField* field);
  static void GetCellCentre(GuestVector4* out, const BoardField* field, u8 column, u8 row);

  // The models from the field definition (or none without one), the
  // markers' start cells and the cell metrics for columns x rows cells.
  static void Setup(BoardField* field, u32 definition, u32 columns, u32 rows, u32 variant);
  static void Start(BoardField* field);
  static void Finish(BoardField* field);
  static void Draw(BoardField* field);
  static void DrawSimple(BoardField* field);

  static void SetSlot1Active(BoardField* field, u8 on) { FieldEffectSlot::SetActive(&field->slot1, on); }
  static void SetSlot3Active(BoardField* field, u8 on) { FieldEffectSlot::SetActive(&field->slot3, on); }
  static void SetSlot2Active(BoardField* field, u8 on) { FieldEffectSlot::SetActive(&field->slot2, on); }
  static void RestartModelJ(BoardField* field);
  // Once per frame: the idle loops, model D's track and the active handle
  // it picks, the closing animation, the markers, the models' updates.
  static void Update(BoardField* field);

  // Beam geometry (board_geometry.cpp). A point on a cell's edge is inside
  // both cells beside it.
  static u8 IsPointInCell(const BoardField* field, const GuestVector4* point, s32 column, s32 row);
  // Whether the probe segment from start along direction passes the cell.
  static u8 TestBeamCell(const BoardField* field, const GuestVector4* start, const GuestVector4* direction, s32 column,
                         s32 row);
  // The neighbouring cell the beam enters: 1 and the cell written, or 0
  // with both words kept.
  static u32 StepBeamCell(const BoardField* field, const GuestVector4* start, const GuestVector4* direction,
                          be<s32>* column, be<s32>* row);
  // The image values a beam step reads: a trace reads them once for all
  // its steps, as nothing writes them while a beam is traced.
  struct BeamStepValues {
    f32 threshold[4];  // the direction threshold
    f32 probe[4];
    f32 half;   // the cell-centre offset
    f32 zero;   // the pool's zero
    f32 scale;  // the fixed-point scale
  };
  static BeamStepValues ReadBeamStepValues();
  // StepBeamCell with the values read beforehand: StepBeamCellLanes where
  // the processor has it, else StepBeamCellInOrder. Both give the same
  // answer and words.
  static u32 StepBeamCell(const BoardField* field, const GuestVector4* start, const GuestVector4* direction,
                          be<s32>* column, be<s32>* row, const BeamStepValues& values);
  // The candidates' cell tests one after the other.
  static u32 StepBeamCellInOrder(const BoardField* field, const GuestVector4* start, const GuestVector4* direction,
                                 be<s32>* column, be<s32>* row, const BeamStepValues& values);
  // The three cell tests at once, without a branch per test (the fused
  // multiply-add instruction needed); StepBeamCellInOrder where it is not.
  static bool BeamCellLanesAvailable();
  static u32 StepBeamCellLanes(const BoardField* field, const GuestVector4* start, const GuestVector4* direction,
                               be<s32>* column, be<s32>* row, const BeamStepValues& values);
  // Normalises the direction in place; out is where the ray leaves the
  // field rectangle (the probe point when it crosses no edge).
  static void ClipRayToBounds(GuestVector4* out, const BoardField* field, const GuestVector4* point,
                              GuestVector4* direction);
  // The ray against every model of the live list, then every bare render
  // instance of the second list (model_ray_query.cpp); nothing for 0.
  static void TestRayModels(ModelRayQuery* query, const BoardField* field);
};
static_assert(sizeof(BoardField) == 240);
static_assert(offsetof(BoardField, columns) == 12 && offsetof(BoardField, rows) == 16);
static_assert(offsetof(BoardField, origin) == 32 && offsetof(BoardField, farCorner) == 48);
static_assert(offsetof(BoardField, cellWidth) == 64 && offsetof(BoardField, reach) == 76);
static_assert(offsetof(BoardField, markerColumn) == 80 && offsetof(BoardField, markerRow) == 82);
static_assert(offsetof(BoardField, clock) == 84 && offsetof(BoardField, modelJ) == 92);
static_assert(offsetof(BoardField, modelD) == 96 && offsetof(BoardField, modelA) == 104);
static_assert(offsetof(BoardField, modelF) == 112 && offsetof(BoardField, slot1) == 116);
static_assert(offsetof(BoardField, slot3) == 124 && offsetof(BoardField, slot2) == 132);
static_assert(offsetof(BoardField, markerModel) == 140 && offsetof(BoardField, finishPlayed) == 148);
static_assert(offsetof(BoardField, markerRaised) == 150 && offsetof(BoardField, finished) == 156);
static_assert(offsetof(BoardField, variant) == 157 && offsetof(BoardField, showMarker) == 158);
static_assert(offsetof(BoardField, word160) == 160 && offsetof(BoardField, linkC) == 176);
static_assert(offsetof(BoardField, linkA) == 192 && offsetof(BoardField, linkB) == 208);
static_assert(offsetof(BoardField, linkNode1) == 224 && offsetof(BoardField, linkNode2) == 228);
static_assert(offsetof(BoardField, trackStarted) == 232 && offsetof(BoardField, trackRequested) == 233);
static_assert(std::is_trivially_copyable_v<BoardField>);
