#pragma once

// One world of the node family: the hexagonal grid base, then the world's
// per-cell data, its nodes in eight per-kind arrays of counted references,
// its route search, run state, removal ticker, meter and per-layer cell
// lists. The set holds one reference on each node it owns; a node belongs
// to at most one set.
//
// The cell position routines are in hex_grid.cpp beside the grid set-up
// (the containers' cell code reaches them); reading rows and telling nodes
// at cells in child_rows.cpp, cell modes in cell_modes.cpp, the walkers'
// buckets in agent_buckets.cpp; everything else is in type_node_set.cpp.

#include <cstddef>
#include <type_traits>

#include "port/game/world/nodes/cell_grid.h"
#include "port/game/world/nodes/hex_grid.h"
#include "port/game/world/nodes/route_field.h"
#include "port/game/world/nodes/type_node_members.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kNodeKindCount = 8;
inline constexpr u32 kLayerCount = 4;

// One result of the neighbour query. The entry holds no reference: the
// set's arrays do.
struct NeighbourEntry {
  be<u32> node;   // +0
  be<f32> d2;     // +4: squared distance between the centres
  be<s32> score;  // +8: left to the caller's scoring
};
static_assert(sizeof(NeighbourEntry) == 12);
static_assert(std::is_trivially_copyable_v<NeighbourEntry>);

// The receiver of the family's numbered notifications.
namespace NodeEventSink {
inline constexpr u32 kNotifySlot = 1;
// Calls the sink's Notify(code, node); a missing sink hears nothing.
void Notify(u32 sink, u32 code, u32 node);
}  // namespace NodeEventSink

struct TypeNodeSet {
  HexGrid grid;             // +0
  be<u32> settings[12];     // +128: word 0 the time limit, word 3 the meter limit (f32)
  PairBlock pairBlock;      // +176
  RouteField routeField;    // +200: the published route data
  RouteSolver routeSearch;  // +224
  RouteField workField;     // +268: what the route search writes
  be<f32> elapsed;          // +292
  be<u32> eventSink;        // +296: 0 for a set that never updates
  be<u32> cellFlags;        // +300: one byte per cell
  be<s32> runState;         // +304
  be<u32> routeListA;       // +308: one block with list B behind it
  be<u32> routeListB;       // +312
  be<s32> routeListACount;  // +316
  be<s32> routeListBCount;  // +320
  be<f32> meter;            // +324
  u8 timeUpSuppressed;      // +328
  u8 flipFacing;            // +329: inverts every marker's facing
  u8 loadFlag;              // +330
  u8 hasGauge;              // +331
  u8 finished;              // +332
  u8 meterTouched;          // +333
  u8 spareBytes[3];         // +334
  u8 pad337[3];
  be<f32> retiredSum;       // +340
  be<u32> kindNodes[8];     // +344: counted references, by kind
  be<s32> kindCount[8];     // +376
  be<s32> kindCapacity[8];  // +408
  be<s32> nodeTotal;        // +440
  be<f32> removalTimer;     // +444
  be<f32> finishClock;      // +448
  be<u32> queryResults;     // +452: NeighbourEntry array, reused by every query
  be<u32> queryCapacity;    // +456
  u8 routeBusy;             // +460
  u8 routeRequested;        // +461
  u8 spareByte462;          // +462
  u8 altRouteBusy;          // +463
  u8 altRouteValid;         // +464
  u8 pad465[3];
  be<s32> altRouteCell;          // +468: -1 for none
  RouteField altRouteField;      // +472
  be<u32> heldNodes;             // +496: counted handles, element count in the word before
  be<s32> heldCount;             // +500
  be<u32> gridCells[4];          // +504: per layer, one list head per cell (one block)
  be<u32> gridOccupied[4];       // +520: per layer, the cells whose head was set (one block)
  be<s32> gridOccupiedCount[4];  // +536

  // --- Construction and teardown

  // Every field its construction value, the grid from the header.
  static u32 Construct(u32 set, u32 header, u32 event_sink, u8 load_flag);
  // Sizes every per-cell array from the cell count, in order, stopping at
  // the first step that fails; what was allocated stays for Destruct.
  static bool AllocateCells(u32 set);
  // Takes every node out, frees every array the set owns (null ones are
  // skipped) and destroys the members in reverse order.
  static void Destruct(u32 set);
  // Destruct, then frees the set when bit 0 of the flags is set.
  static u32 DeletingDestructor(u32 set, u32 flags);
  // Four layers of cell heads and of occupied-cell entries, each layer's
  // storage one cell count apart in one block; heads cleared. Both blocks
  // or neither: when one cannot be had the other is freed again.
  static bool AllocateBuckets(u32 set);
  static void FreeLayers(u32 set);
  // Sizes the goal list (A) and the extra list (B) as one block, list B
  // behind list A; no block for two empty lists. False when the block
  // cannot be had (world_file_sections.cpp).
  static bool AllocateGoalLists(u32 set, s32 goal_count, s32 extra_count);
  // Makes the set hold each of `count` nodes through a counted handle of
  // its held-node array; false when the array cannot be had.
  static bool SetHandles(u32 set, u32 nodes, s32 count);
  static void ClearLayerLists(u32 set);

  // --- Membership

  // Makes the set own the node (moving it from another set). False when
  // the node's kind has no array or its array cannot grow.
  static bool AttachNode(u32 set, u32 node);
  // Takes the node out when this set owns it.
  static void DetachNode(u32 set, u32 node);
  // The node's index in its kind's array, -1 when the set does not own it.
  static s32 IndexOfNode(u32 set, u32 node);
  // Makes the kind's array hold at least `capacity` references.
  static bool GrowKind(u32 set, u32 kind, s32 capacity);
  // Takes the node at `index` of the kind's array out: the last node moves
  // into its place, the node hears OnDetached and loses the set's
  // reference. A kind or index outside the arrays is logged and ignored.
  static void DetachChild(u32 set, u32 kind, s32 index);
  // Releases the held nodes, takes every node out (each kind from its last
  // index down) and frees the arrays and the query buffer.
  static void ReleaseChildren(u32 set);
  // The node at `index` of the kind's array; none for a negative index, and
  // none with a log line for a kind or index outside the arrays.
  static u32 GetChild(u32 set, u32 kind, s32 index);
  // Every kind-2 node (and kind-3 node, with `include_agents`)
  // standing on the cell hears Retire(0) (child_rows.cpp).
  static void NotifyCellOccupants(u32 set, s32 cell, u8 include_agents);
  // Every kind-3 node (and kind-2 node, with `include_leaves`) whose circle
  // reaches the circle of `query_radius` around the cell's centre hears
  // Retire(0), or, with `area_effect`, OnAreaValue of NodeDefaultRadius
  // times its record's area scale (none without a record).
  static void NotifyNodesNearCell(u32 set, s32 column, s32 row, f32 query_radius, u8 include_leaves, u8 area_effect);
  // Every node of the kinds in `kind_mask` (bits 2, 3 and 4) whose circle
  // reaches the circle of `reach` around the seeker and that accepts the
  // seeker; kind 2 first, each in array order. `out_entries` receives the
  // set's entry buffer. A candidate the buffer cannot grow for is dropped.
  static s32 QueryNeighbours(u32 set, u32 seeker, f32 reach, u32 excluded, u32 out_entries, u32 kind_mask);

  // --- Markers

  // The spawn marker at `index`, or one at random for -1; none for an
  // empty marker array or an index outside it. No reference is added.
  static u32 PickMarker(u32 set, s32 index);
  // The marker's facing, inverted when the set flips facings.
  static u8 MarkerFacing(u32 marker, u32 set);
  // Builds a walker of `kind` (0 to 3 the leaf classes, any other, read
  // unsigned, a plain walker) on the marker (a random one for 0), gives it
  // to the set, places it and tells the sink (event 8). The set holds the
  // only reference. None without a marker, for a variant the leaf's table
  // lacks, or when the walker cannot be made or attached (walker_factory.cpp).
  static u32 SpawnWalker(u32 set, s32 kind, u8 variant, u32 marker);

  // --- Cells (GetCellPosition and CellToColumnRow in hex_grid.cpp)

  // The centre of a cell. A cell outside the grid raises the assertion
  // trap and writes nothing.
  static void GetCellPosition(u32 set, s32 cell, u32 out_x, u32 out_y);
  static void CellToColumnRow(u32 set, s32 cell, u32 out_column, u32 out_row);
  // The neighbour in direction 0..5 and whether it lies inside the grid;
  // the out values are written either way (unchanged for another
  // direction, which answers false).
  static bool NeighbourCell(u32 set, u32 out_column, u32 out_row, s32 column, s32 row, s32 direction);

  // The column and row of the cell under a point of the map plane, and
  // whether that cell lies on the map (the outputs may be written when it
  // does not).
  static bool PointToColumnRow(u32 set, u32 out_column, u32 out_row, f32 x, f32 y);

  // --- Cell modes (cell_modes.cpp)

  // Occupies (mode 0 to 3) or frees (mode 1 to 0; mode 3 to 0 on `release`)
  // a cell that is neither locked nor in mode 2. A change relinks the cell
  // and its neighbours in the route field, asks for a new route solve, tells
  // the event sink (event 28 with the centre) when a mode-1 cell is freed
  // and the placed nodes on the cell when a mode-3 cell is released. Then
  // the nodes near the cell are told (`query_nodes`), and each neighbour is
  // updated the same way, one level deep (`include_neighbours`). A cell
  // outside the map is ignored.
  static void UpdateCellMode(u32 set, s32 column, s32 row, u8 occupy, u8 include_neighbours, u8 query_nodes, u8 release,
                             u8 area_effect);

  // --- Agent buckets (agent_buckets.cpp)

  // Puts a roaming node at the head of its cell's bucket in `plane` (0..3),
  // listing the cell the first time its bucket fills. Cells outside the
  // map, locked cells, other planes and a node already in the bucket are
  // ignored.
  static void AddToBucket(u32 set, u32 agent, s32 cell, u32 plane);
  // For every pair of roaming nodes, one from each bucket (each pair once
  // when both are the same), heading the same way within the first node's
  // follow distance: the one behind gets its boost flag. Nothing without a
  // record for the first node.
  static void FlagFollowers(u32 set, u32 first, u32 second);

  // --- Play (roaming_update.cpp, layer_sweep.cpp, node_set_update.cpp,
  // cell_placement.cpp)

  // Fills the running world's meter up to its limit and tells the sink
  // (codes 34 and 33) on every call at or above its two shares.
  static void AddToMeter(u32 set, f32 amount);
  // The settings' meter limit, DefaultMeterLimit when it is zero.
  static f32 MeterLimit(u32 set);
  // The contact test over one cell list and another (or itself).
  using ContactTest = void (*)(u32 set, u32 first, u32 second);
  // Hands every occupied cell's list of each layer to the contact test with
  // itself and with each neighbour's list, every pair of cells once, and
  // empties the lists.
  static void SweepLayers(u32 set);
  static void SweepLayersWith(u32 set, ContactTest test);
  // One frame of the world: route work in slices, the removal ticker, the
  // run state, the nodes' updates, the held nodes, the contact sweep and the
  // meter. A set without an event sink does nothing.
  static void Update(u32 set, f32 dt);
  // Whether something may be put on the cell: 1 refused, 0 pending until
  // the alternative route for that cell is known, 2 allowed.
  static s32 TestPlacement(u32 set, s32 column, s32 row, s32 cell);
  // Prepares the work field for a route solve with the listed cells sealed
  // off and starts it (route_solver.cpp).
  static void PrepareProbe(u32 set, u32 cells, s32 count);

  // The containers' names for the grid's cell numbering.
  static s32 CellIndex(u32 set, s32 column, s32 row) { return CellGrid::CellIndex(set, column, row); }
  static bool ContainsCell(u32 set, s32 column, s32 row) { return CellGrid::IsValidCell(set, column, row) != 0; }
  static s32 GetKindCount(u32 set, u32 kind) { return static_cast<s32>(TypeNode::GetChildSlot(set, kind)); }
};
static_assert(sizeof(TypeNodeSet) == 552);
static_assert(offsetof(TypeNodeSet, settings) == 128 && offsetof(TypeNodeSet, pairBlock) == 176);
static_assert(offsetof(TypeNodeSet, routeField) == 200 && offsetof(TypeNodeSet, routeSearch) == 224);
static_assert(offsetof(TypeNodeSet, workField) == 268);
static_assert(offsetof(TypeNodeSet, elapsed) == 292 && offsetof(TypeNodeSet, eventSink) == 296);
static_assert(offsetof(TypeNodeSet, cellFlags) == 300 && offsetof(TypeNodeSet, runState) == 304);
static_assert(offsetof(TypeNodeSet, loadFlag) == 330);
static_assert(offsetof(TypeNodeSet, kindNodes) == 344 && offsetof(TypeNodeSet, kindCount) == 376);
static_assert(offsetof(TypeNodeSet, queryResults) == 452 && offsetof(TypeNodeSet, queryCapacity) == 456);
static_assert(offsetof(TypeNodeSet, altRouteField) == 472 && offsetof(TypeNodeSet, gridCells) == 504);
static_assert(offsetof(TypeNodeSet, kindCount) == TypeNode::kChildSlotsOffset);
static_assert(std::is_trivially_copyable_v<TypeNodeSet>);

namespace type_node_set_testing {
// Makes the neighbour query test its boxes without the vector gathers even
// where the processor has them, so tests can run both ways.
void SetNoGathers(bool no_gathers);
}  // namespace type_node_set_testing

inline TypeNodeSet& NodeSet(u32 set) { return *Translate<TypeNodeSet>(set); }

inline bool IsEvenColumn(s32 column) { return CellGrid::IsEvenRow(0, column) != 0; }

namespace TypeNode {
// The address of the set's six neighbour offsets.
inline u32 GetNeighbourOffsets(u32 set) { return set + offsetof(TypeNodeSet, grid.neighbourOffsets); }
}  // namespace TypeNode
