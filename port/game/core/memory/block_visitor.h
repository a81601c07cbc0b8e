#pragma once

#include <string_view>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// One stretch of a heap or pool handed to a visitor; valid during that call.
struct BlockReport {
  be<u32> block;        // +0: descriptor or header owning the stretch, 0 in pool reports
  be<u32> address;      // +4: first byte of the stretch
  be<u32> serial;       // +8: allocation serial, 0 in pool reports
  be<u32> size;         // +12
  u8 isUsed;            // +16: 1 allocated, 0 free space
  u8 reservedFlag;      // +17: always 0
  u8 padding[2];        // +18
  be<u32> text;         // +20: zero-terminated line in the walk's buffer
  be<u32> reserved[3];  // +24: always 0
};
static_assert(sizeof(BlockReport) == 36);
static_assert(offsetof(BlockReport, isUsed) == 16 && offsetof(BlockReport, text) == 20);
static_assert(std::is_trivially_copyable_v<BlockReport>);

// One pool of a pool set, handed to a visitor before its blocks.
struct PoolSummary {
  be<u32> blockSize;    // +0
  be<u32> totalBlocks;  // +4
  be<u32> freeBlocks;   // +8
};
static_assert(sizeof(PoolSummary) == 12);

// The caller's visitor: a guest object whose table holds VisitBlock, then
// VisitPool. Each answers non-zero to go on, 0 to stop the walk.
struct BlockVisitor {
  static u8 VisitBlock(u32 visitor, u32 report);
  static u8 VisitPool(u32 visitor, u32 summary);
};

// The visitor the dump operations build on the stack: it logs each line.
struct DefaultBlockVisitor {
  be<u32> classTable;

  static u8 VisitBlock(DefaultBlockVisitor* visitor, BlockReport* report);
  static u8 VisitPool(DefaultBlockVisitor* visitor, PoolSummary* summary);
  static u32 ClassTable();
};
static_assert(sizeof(DefaultBlockVisitor) == 4);

// Bytes of a report line buffer, its terminating zero included.
inline constexpr u32 kReportLineSize = 128;

// A report record and its line buffer on the guest stack for one walk.
class BlockReportFrame {
 public:
  BlockReportFrame();

  u32 line() const { return frame_.address() + sizeof(BlockReport); }

  // Fills the record (the line must already be in the buffer) and hands it
  // to the visitor; answers the visitor's answer.
  u8 Report(u32 visitor, u32 block, u32 address, u32 serial, u32 size, bool used);
  // Writes a line of at most 127 characters and reports it.
  u8 Report(u32 visitor, u32 block, u32 address, u32 serial, u32 size, bool used, std::string_view text);

 private:
  GuestStackFrame frame_;
};

// A DefaultBlockVisitor on the guest stack for as long as this lives.
class DefaultVisitorFrame {
 public:
  DefaultVisitorFrame();
  u32 address() const { return frame_.address(); }

 private:
  GuestStackFrame frame_;
};
