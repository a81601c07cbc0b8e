// The walkers' hot paths: a full route solve of a 256 x 256 map with
// scattered obstacles, in budgets of 1000 as the map's update gives them,
// against a plain std::queue breadth-first search over a host adjacency
// array of the same graph; and planning plus movement of 1000 walkers.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/world/nodes/cell_grid.h"
#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

// A 256 x 256 map makes 65,536 grid positions, so one solve takes many budgets of 1000 if the
// budget counts single cells.
constexpr s32 kSide = 256;
constexpr u32 kGoals = 16;
constexpr s32 kBudget = 1000;
constexpr u32 kWalkers = 1000;
constexpr f32 kDt = 1.0f / 60.0f;

// Returns the guest address of a new node set over its own zeroed grid header. It allocates from
// guest memory, so the current memory and the global allocators must be set up first. It draws one
// number from rng for each cell, so changing a map's size changes everything drawn after it.
u32 MakeMap(s32 columns, s32 rows, std::mt19937& rng, u32 obstacle_percent) {
  const u32 header = AllocateMemory(sizeof(HexGridHeader));
  tol::memory::Fill(header, 0, sizeof(HexGridHeader));
  Translate<HexGridHeader>(header)->columns = columns;
  Translate<HexGridHeader>(header)->rows = rows;
  const u32 set = AllocateMemory(sizeof(TypeNodeSet));
  TypeNodeSet::Construct(set, header, 0, 1);
  TypeNodeSet::AllocateCells(set);
  TypeNodeSet& s = NodeSet(set);
  const s32 cells = s.grid.cellCount;
  for (s32 c = 0; c < cells; ++c) {
    // With 15 percent, remainders 0 to 14 mark the cell 0x10 and 15 to 99 leave it clear.
    Store<u8>(s.cellFlags + static_cast<u32>(c), rng() % 100 < obstacle_percent ? 0x10 : 0x00);
  }
  // The links are computed from the flags, so this has to follow the loop that fills them.
  RouteField::RecomputeLinks(set + offsetof(TypeNodeSet, routeField), s.cellFlags, 0, cells);
  return set;
}

// Guest memory, maps and walkers shared by the three benchmarks. The fixed seed makes the raw
// draws repeat from run to run. The memory is declared first, so it is destroyed after the members
// that rely on it.
struct WalkerWorld {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  std::mt19937 rng{256};
  u32 map = 0;
  std::vector<s32> goals;
  u32 walk_map = 0;
  std::vector<u32> walkers;

  WalkerWorld() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench walkers");
    InitGlobalAllocators();

    map = MakeMap(kSide, kSide, rng, 15);
    TypeNodeSet& s = NodeSet(map);
    TypeNodeSet::AllocateGoalLists(map, kGoals, 0);
    // Draws again whenever a cell is blocked, so more than 16 draws may be needed. A cell drawn
    // twice is kept twice. Goals go both to the guest list, four bytes apart, and to the host
    // vector, so both searches start from the same cells.
    while (goals.size() < kGoals) {
      const s32 g = static_cast<s32>(rng() % static_cast<u32>(s32{s.grid.cellCount}));
      if (Load<u8>(s.cellFlags + static_cast<u32>(g)) == 0) {
        Store<s32>(s.routeListA + static_cast<u32>(goals.size()) * 4, g);
        goals.push_back(g);
      }
    }

    // The walkers' map: the direction table of the grid, a speed, and the
    // route solved once.
    const f32 vectors[6][2] = {{0.0f, -1.0f}, {GridColumnStep, -0.5f}, {GridColumnStep, 0.5f},
                               {0.0f, 1.0f},  {-GridColumnStep, 0.5f}, {-GridColumnStep, -0.5f}};
    // The row holds half the vector as floats and the whole vector as raw bits: direction 0 gets
    // dy -0.5 and the bits of -1.0 in extra[1]. Directions d and d + 3 are opposites.
    for (u32 d = 0; d < 6; ++d) {
      CellOffsetEntry& row = CellOffsetTable()[d];
      row.dx = 0.5f * vectors[d][0];
      row.dy = 0.5f * vectors[d][1];
      row.extra[0] = std::bit_cast<u32>(vectors[d][0]);
      row.extra[1] = std::bit_cast<u32>(vectors[d][1]);
    }
    const u32 record = RecordTableAddress(RecordTables().variantObjectKind0);
    Store<f32>(record, 1.5f);
    Store<f32>(record + 16, 1.0f);
    walk_map = MakeMap(64, 64, rng, 5);
    // Both bounds are inclusive, so the map's last column and row, index 63, are never drawn.
    std::uniform_int_distribution<s32> coordinate(0, 62);
    for (u32 i = 0; i < kWalkers; ++i) {
      const u32 w = VariantObjectKind0::Construct(AllocateMemory(sizeof(VariantObjectKind0)), 0, i & 1);
      TypeNodeSet::AttachNode(walk_map, w);
      TypeNode::PlaceOnCell(w, coordinate(rng), coordinate(rng), static_cast<s32>(i % 12));
      walkers.push_back(w);
    }
  }
  // The guest thread ends while its memory is still current; the memory itself goes after this
  // body.
  ~WalkerWorld() {
    thread.reset();
    tol::memory::SetCurrent(nullptr);
  }
};

// Built on the first call, which each benchmark makes before its timed loop, and current again
// after every call.
WalkerWorld& World() {
  static WalkerWorld world;
  tol::memory::SetCurrent(&world.memory);
  return world;
}

void RouteSolveInBudgets(benchmark::State& state) {
  WalkerWorld& w = World();
  TypeNodeSet& s = NodeSet(w.map);
  const u32 solver = w.map + offsetof(TypeNodeSet, routeSearch);
  const u32 field = w.map + offsetof(TypeNodeSet, workField);
  // The solver works on workField, so it gets the masks of routeField once, outside the timing.
  tol::memory::Copy(s.workField.entryMask, s.routeField.entryMask, static_cast<u32>(s32{s.grid.cellCount}));
  tol::memory::Copy(s.workField.exitMask, s.routeField.exitMask, static_cast<u32>(s32{s.grid.cellCount}));
  GuestStackFrame frame(4);
  for (auto _ : state) {
    RouteSolver::Start(solver, field, s.routeListA, s.routeListACount, s.routeListB, s.routeListBCount);
    bool done = false;
    while (!done) {
      // The budget is passed by address, so the word is filled again before every step.
      Store<s32>(frame.address(), kBudget);
      done = RouteSolver::Step(solver, frame.address());
    }
  }
  state.SetItemsProcessed(state.iterations() * s.grid.cellCount);
}

// The same graph as host arrays: per cell the cells that may step into it.
void HostQueueBreadthFirst(benchmark::State& state) {
  WalkerWorld& w = World();
  const TypeNodeSet& s = NodeSet(w.map);
  const s32 cells = s.grid.cellCount;
  std::vector<std::array<s32, 6>> into(static_cast<size_t>(cells));
  std::vector<u8> into_count(static_cast<size_t>(cells), 0);
  for (s32 c = 0; c < cells; ++c) {
    const u8 entry = Load<u8>(s.routeField.entryMask + static_cast<u32>(c));
    for (u32 k = 0; k < 6; ++k) {
      if (((entry >> k) & 1) != 0) {
        // Packs the set bits to the front: mask 0b001001 stores the neighbours of directions 0 and
        // 3 at places 0 and 1, with a count of 2.
        into[static_cast<size_t>(c)][into_count[static_cast<size_t>(c)]++] = c + s.grid.neighbourOffsets[k];
      }
    }
  }
  std::vector<f32> distance(static_cast<size_t>(cells));
  std::vector<u8> direction(static_cast<size_t>(cells));
  for (auto _ : state) {
    // 0xFF means not reached. Distances need no reset, since one is read only after this iteration
    // has written it.
    std::fill(direction.begin(), direction.end(), u8{0xFF});
    std::queue<s32> q;
    for (s32 g : w.goals) {
      distance[static_cast<size_t>(g)] = 0.0f;
      direction[static_cast<size_t>(g)] = 6;
      q.push(g);
    }
    while (!q.empty()) {
      const s32 c = q.front();
      q.pop();
      const f32 next = distance[static_cast<size_t>(c)] + 1.0f;
      for (u8 i = 0; i < into_count[static_cast<size_t>(c)]; ++i) {
        const s32 n = into[static_cast<size_t>(c)][i];
        if (direction[static_cast<size_t>(n)] == 0xFF) {
          distance[static_cast<size_t>(n)] = next;
          // Marking on push lets a cell be queued from here only once. The value is the packed
          // place, not the grid direction.
          direction[static_cast<size_t>(n)] = i;
          q.push(n);
        }
      }
    }
    benchmark::DoNotOptimize(distance.data());
  }
  state.SetItemsProcessed(state.iterations() * cells);
}

// Walkers carry on from where the previous iteration left them; 60 iterations advance each by
// about one second.
void WalkerPlanAndMove(benchmark::State& state) {
  WalkerWorld& w = World();
  for (auto _ : state) {
    for (u32 walker : w.walkers) {
      TypeNodeVariant::StepMovement(walker, kDt);
    }
  }
  state.SetItemsProcessed(state.iterations() * kWalkers);
}

}  // namespace

BENCHMARK(RouteSolveInBudgets)->Unit(benchmark::kMillisecond);
BENCHMARK(HostQueueBreadthFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkerPlanAndMove)->Unit(benchmark::kMicrosecond);

// These strings repeat the function names registered above, so a renamed benchmark needs its
// string changed too.
static const BenchRatio kRouteSolveRatio("RouteSolveInBudgets", "HostQueueBreadthFirst");
static const BenchRate kWalkerRate("WalkerPlanAndMove", "walker steps per second");
