/*
 * Fills the tables and tuning words that walker code reads, and steps a set frame by frame.
 * SetWalkerWorld writes the shared state in one call; records are separate, since each leaf class
 * has its own table. The values persist in that state, so they must be written before walkers run.
 */
#include "port/game/world/nodes/walker_test_support.h"

#include <bit>
#include <cmath>

#include "port/game/world/nodes/cell_grid.h"
#include "port/game/world/nodes/route_field.h"

namespace walker_test {

// Directions 0 to 5 give 9, 11, 1, 3, 5 and 7 steps; larger ones wrap round.
f32 HeadingOf(u32 direction) { return static_cast<f32>((9u + 2u * (direction % 6u)) % 12u) * DirectionAngleStep; }

void SetDirectionTable() {
  // The neighbour vectors of the odd-q grid: unit rows, columns
  // GridColumnStep apart, odd columns half a row down.
  const f32 vectors[6][2] = {{0.0f, -1.0f}, {GridColumnStep, -0.5f}, {GridColumnStep, 0.5f},
                             {0.0f, 1.0f},  {-GridColumnStep, 0.5f}, {-GridColumnStep, -0.5f}};
  for (u32 d = 0; d < kCellOffsetEntryCount; ++d) {
    CellOffsetEntry& row = CellOffsetTable()[d];
    row.dx = 0.5f * vectors[d][0];
    row.dy = 0.5f * vectors[d][1];
    // The extra words are unsigned, so the floats go in as raw bits.
    row.extra[0] = std::bit_cast<u32>(vectors[d][0]);
    row.extra[1] = std::bit_cast<u32>(vectors[d][1]);
  }
}

void SetWalkerTuning() {
  NodeFamilyWords& w = FamilyWords();
  w.speedApproachRate = 2.0f;
  w.slowRampRate = 2.0f;
  w.activeRampRate = 2.0f;
  const f32 slack[3] = {0.6f, 0.8f, 0.9f};
  const f32 radius[3] = {2.0f, 0.6f, 0.35f};
  const f32 turn[3] = {0.5f, 0.75f, 1.0f};
  const f32 side[3] = {0.1f, 0.2f, 0.3f};
  for (u32 i = 0; i < 3; ++i) {
    w.startSlack[i] = slack[i];
    w.maxRadius[i] = radius[i];
    w.turnSpeed[i] = turn[i];
    w.sideOffset[i] = side[i];
  }
  w.nearDistance = 0.25f;
  w.lateralDeadZone = 0.01f;
  w.turnRateDecay = 0.5f;
  w.aimSmoothing = 0.5f;
  w.boostRate = 2.0f;
  w.boostSpeedFactor = 1.5f;
  w.edgeBlend = 0.5f;
  w.startScale = 1.0f;
}

void SetRouteTables() {
  for (u32 k = 0; k < 6; ++k) {
    // The top three bits hold the opposite direction: k = 0 gives 3, hence 0x62.
    RouteCodeTable()[k] = static_cast<u8>(0x02 | (((k + 3) % 6) << 5));
    // Clears the opposite side's bit: k = 0 gives 0xF7.
    SealMaskTable()[k] = static_cast<u8>(~(1u << ((k + 3) % 6)));
  }
}

void SetWalkerWorld() {
  SetDirectionTable();
  SetWalkerTuning();
  SetRouteTables();
}

void SetWalkerRecords(u8* table, u32 record_size, f32 speed, f32 follow, f32 radius) {
  for (u32 v = 0; v < kRecordsPerClass; ++v) {
    // The stride must be the class's own record size, or the second record lands in the wrong
    // place.
    const u32 record = RecordTableAddress(table) + v * record_size;
    Store<f32>(record + 0, speed);
    Store<f32>(record + 16, follow);
    Store<f32>(record + 20, 0.0f);
    Store<f32>(record + 24, 1.0f);
    Store<f32>(record + 28, radius);
  }
}

void RunFrames(u32 set, int frames, f32 dt, const std::function<void(int)>& after) {
  for (int frame = 0; frame < frames; ++frame) {
    TypeNodeSet::Update(set, dt);
    // The default callback is empty, and calling an empty std::function throws.
    if (after) {
      after(frame);
    }
  }
}

}  // namespace walker_test
