// One frame of the board puzzle in play: Board::Update (the pieces'
// updates, the beams traced across the field and the pieces' reactions)
// and Board::ApplyTransforms (the glow models laid out along the paths) on
// the end-to-end board, against the same frame over host structs in a plain
// C++ loop (board_host_frame.h), taken from the guest board after its first
// frames.
//
// The board moves as in play: every kTurnEvery frames the player turns the
// next of the two mirrors and the emitter a quarter (QueueTurnStep), which
// the pieces' updates carry out over the following frames, so the beams
// sweep across the field, their glow models, segments and end effects
// follow; and each frame hands its models a new blend vector (the step's
// fraction). The turns come back round after kCycle frames. The host's
// paths are checked against the guest's frame by frame over a whole cycle
// ("path points differing" is 0). The counter "guest allocations" counts
// the guest frames' allocations over a cycle before the timed ones, and
// "kept ..." each kept result's hit share over one.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/board_host_frame.h"
#include "bench/kept_counts.h"
#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/world/board/beam_board_scenario.h"
#include "testing/image_builder.h"

namespace {

constexpr u32 kTurnEvery = 40;
constexpr u32 kTurned = 3;
// Four quarter turns bring a piece round.
constexpr u32 kCycle = 4 * kTurned * kTurnEvery;
// The turn rate a frame takes of what is left of a turn (the frame value
// times this): a quarter turn in about a third of a second.
constexpr f32 kTurnRateFactor = 18.0f;

// The step's fraction of a frame: frames and steps at nearly the same
// rate drift against each other.
host_board::V4 Blend(u32 frame) {
  const f32 t = static_cast<f32>((frame * 37) % 100) / 100.0f;
  return {t, t, t, t};
}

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
  // The pieces the player turns, as addresses and as host indices.
  std::array<u32, kTurned> turned{};
  std::array<size_t, kTurned> turnedIndex{};
  u32 frame = 0;
  u32 hostStart = 0;  // the frame the host board is at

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
    FrameStep::ResetRates();
    board_constants::TrackValueDivisor() = kTurnRateFactor;
    scenario = beam_board_scenario::Prepare(image);
    beam_board_scenario::Build(scenario, board, owner);
    turned = {scenario.firstTurn, scenario.secondTurn, scenario.emitter};
    size_t index = 0;
    for (u32 at = Board::At(board).piecesBegin; at != Board::At(board).piecesEnd; at += 4, ++index) {
      for (u32 t = 0; t < kTurned; ++t) {
        if (Load<u32>(at) == turned[t]) turnedIndex[t] = index;
      }
    }
    vector = image.Reserve(16);
    // Past the first frames, before any turn: the gate has finished.
    for (u32 i = 0; i < 10; ++i) Frame(false);
    frame = 0;
    host = host_board::Board(board, &switchWall, &gateWall);
    // A whole cycle of each from the same state, frame by frame: the paths
    // must agree.
    host_board::Board check = host;
    for (u32 f = 0; f < kCycle; ++f) {
      HostFrame(check, f);
      Frame();
      pathPointsDiffering += PathPointsDiffering(check);
    }
    host = check;
    hostStart = frame;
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
  // The next frame: the player's turn when one falls due, the update, the
  // frame's blend vector and the transforms.
  void Frame(bool turns = true) {
    if (turns && frame % kTurnEvery == 0) BoardPiece::QueueTurnStep(turned[(frame / kTurnEvery) % kTurned]);
    Board::Update(board);
    const host_board::V4 t = Blend(frame);
    for (u32 i = 0; i < 4; ++i) Store<f32>(vector + 4 * i, t[i]);
    Board::ApplyTransforms(board, vector);
    ++frame;
  }
  // The same frame of a host board.
  void HostFrame(host_board::Board& b, u32 f) const {
    if (f % kTurnEvery == 0) b.QueueTurn(turnedIndex[(f / kTurnEvery) % kTurned]);
    b.Frame(Blend(f));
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
  allocation_failure_testing::CountRequests();
  for (u32 frame = 0; frame < kCycle; ++frame) {
    w.Frame();
  }
  const u32 requests = allocation_failure_testing::RequestsCounted();
  allocation_failure_testing::Disarm();
  CountKeptResults(state, kCycle, [&w] { w.Frame(); });
  for (auto _ : state) {
    w.Frame();
  }
  state.counters["guest allocations"] = static_cast<double>(requests);
}

void HostBoardFrame(benchmark::State& state) {
  const BoardWorld& w = World();
  host_board::Board board = w.host;
  u32 frame = w.hostStart;
  for (auto _ : state) {
    w.HostFrame(board, frame++);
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
