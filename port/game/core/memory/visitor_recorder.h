#pragma once

// Test support: a guest visitor object whose class table records every
// report it is handed, and can stop the walk after a given number of calls.

#include <string>
#include <vector>

#include "port/game/core/memory/block_visitor.h"
#include "testing/image_builder.h"

struct RecordedBlock {
  u32 block;
  u32 address;
  u32 serial;
  u32 size;
  bool used;
  std::string text;
};

struct RecordedPool {
  u32 blockSize;
  u32 totalBlocks;
  u32 freeBlocks;
};

class VisitorRecorder {
 public:
  explicit VisitorRecorder(orv::testing::ImageBuilder& image);
  ~VisitorRecorder();

  u32 address() const { return object_; }
  // Answer 0 on the n-th call (counted over blocks and pools, from 1).
  void StopAtCall(u32 n) { stop_at_ = n; }

  std::vector<RecordedBlock> blocks;
  std::vector<RecordedPool> pools;
  // Block and pool calls in order: 'b' or 'p'.
  std::string order;

 private:
  static u8 VisitBlock(u32 visitor, BlockReport* report);
  static u8 VisitPool(u32 visitor, PoolSummary* summary);
  u8 Answer();

  u32 object_ = 0;
  u32 calls_ = 0;
  u32 stop_at_ = 0;
};
