// One frame of the board puzzle in play: Board::Update (the pieces'
// updates, the beams traced across the field and the pieces' reactions)
// and Board::ApplyTransforms (the glow models laid out along the paths) on
// the end-to-end board, against the same frame over host structs in a plain
// C++ loop (board_host_frame.h), taken from the guest board after its first
// frames; the host's paths are checked against the guest's ("path points
// differing" is 0). A steady frame allocates nothing; the counter "guest
// allocations" shows it, counted over frames before the timed ones.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/board_host_frame.h"
#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/system/engine/quaternion.h"
#include "port/game/system/statics/static_vectors.h"
#include "port/game/world/board/beam_board_scenario.h"
#include "testing/image_builder.h"

namespace {

struct BoardWorld {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  orv::testing::ImageBuilder image;
  beam_board_scenario::Scenario scenario;
  u32 board = 0;
  u32 owner = 0;
  u32 vector = 0;
  std::vector<host_board::Triangle> switchWall = HostWall(beam_board_scenario::SwitchWall());
  std::vector<host_board::Triangle> gateWall = HostWall(beam_board_scenario::GateWall());
  host_board::Board host{};
  u32 pathPointsDiffering = 0;

  static std::vector<host_board::Triangle> HostWall(const orv::testing::DefinitionListBuilder::Triangle& wall) {
    host_board::Triangle t;
    t.v0 = wall[0];
    t.v1 = wall[1];
    t.v2 = wall[2];
    return {t};
  }

  BoardWorld() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench board");
    InitGlobalAllocators();
    image.FloatAt(kImageUnitRotation + 12, 1.0f);
    for (u32 i = 0; i < 4; ++i) image.FloatAt(kQuaternionTraceThreshold + 4 * i, 0.0f);
    board = AllocateMemory(Board::kSize);
    tol::memory::Fill(board, 0, Board::kSize);
    owner = AllocateMemory(4096);
    tol::memory::Fill(owner, 0, 4096);
    scenario = beam_board_scenario::Prepare(image);
    beam_board_scenario::Build(scenario, board, owner);
    vector = image.Reserve(16);
    for (u32 i = 0; i < 4; ++i) Store<f32>(vector + 4 * i, 1.0f);
    // Past the first frames: the gate has finished and the paths have
    // their largest storage.
    for (u32 frame = 0; frame < 10; ++frame) Frame();
    host = host_board::Board(board, &switchWall, &gateWall);
    // One frame of each from the same state: the paths must agree.
    host_board::Board check = host;
    check.Frame();
    Frame();
    pathPointsDiffering = PathPointsDiffering(check);
  }
  // The guest beam pieces' paths against the host's, point by point.
  u32 PathPointsDiffering(const host_board::Board& h) const {
    u32 differing = 0;
    u32 index = 0;
    for (u32 at = Board::At(board).piecesBegin; at != Board::At(board).piecesEnd; at += 4, ++index) {
      const u32 piece = Load<u32>(at);
      if (BoardPiece::At(piece).classTable != piece_class::Beam()) continue;
      const BeamPiece& b = BeamPiece::At(piece);
      const auto& path = h.pieces()[index].beam.path;
      const u32 points = (static_cast<u32>(b.pathEnd) - static_cast<u32>(b.pathBegin)) / 8;
      differing +=
          points > path.size() ? points - static_cast<u32>(path.size()) : static_cast<u32>(path.size()) - points;
      for (u32 i = 0; i < points && i < path.size(); ++i) {
        const f32 x = Load<f32>(b.pathBegin + 8 * i), y = Load<f32>(b.pathBegin + 8 * i + 4);
        if (std::fabs(x - path[i][0]) > 1e-4f || std::fabs(y - path[i][1]) > 1e-4f) ++differing;
      }
    }
    return differing;
  }
  void Frame() const {
    Board::Update(board);
    Board::ApplyTransforms(board, vector);
  }
};

BoardWorld& World() {
  static BoardWorld world;
  tol::memory::SetCurrent(&world.memory);
  return world;
}

void BoardFrame(benchmark::State& state) {
  BoardWorld& w = World();
  // The allocation count is the allocators' test hook: it runs over frames
  // of its own, and the timed frames run with it off, as the program does.
  constexpr u32 kCountedFrames = 100;
  allocation_failure_testing::CountRequests();
  for (u32 frame = 0; frame < kCountedFrames; ++frame) {
    w.Frame();
  }
  const u32 requests = allocation_failure_testing::RequestsCounted();
  allocation_failure_testing::Disarm();
  for (auto _ : state) {
    w.Frame();
  }
  state.counters["guest allocations"] = static_cast<double>(requests);
}

void HostBoardFrame(benchmark::State& state) {
  const BoardWorld& w = World();
  host_board::Board board = w.host;
  for (auto _ : state) {
    board.Frame();
    benchmark::DoNotOptimize(board.pieces().data());
    benchmark::ClobberMemory();
  }
  // The host frame traces what the guest frame traces: path points that
  // differ from the guest's (0 when both do the same work).
  state.counters["path points differing"] = static_cast<double>(w.pathPointsDiffering);
}

}  // namespace

BENCHMARK(BoardFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(HostBoardFrame)->Unit(benchmark::kMicrosecond);

static const BenchRatio kBoardFrameRatio("BoardFrame", "HostBoardFrame");
