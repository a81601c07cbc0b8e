/*
 * Carries the findings of heap and pool walks to a visitor, a guest object called through its
 * class table. BlockReportFrame fills one record and its line buffer on the guest stack, then
 * dispatches the record's guest address; its text overload writes the line first and leaves the
 * rest to the plain one. The default visitor is called the same way, logs what it gets and answers
 * 1, so it does not stop a walk.
 */
#include "port/game/core/memory/block_visitor.h"

#include <algorithm>

#include "port/game/core/memory/guest_class_table.h"

namespace {

// Guest texts are never trusted to end: read at most one line buffer.
std::string_view LineAt(u32 text) {
  if (text == 0) {
    return {};
  }
  const char* p = Translate<const char>(text);
  size_t n = 0;
  // A buffer without a zero gives 127 characters, the longest line that Report writes.
  while (n < kReportLineSize - 1 && p[n] != '\0') {
    ++n;
  }
  return {p, n};
}

// The order is the dispatch contract: BlockVisitor calls VisitBlock at offset 0 and VisitPool at
// 4.
const GuestClassTable<2> kDefaultVisitorTable("DefaultBlockVisitor class table",
                                              {GUEST_CLASS_ENTRY(DefaultBlockVisitor::VisitBlock),
                                               GUEST_CLASS_ENTRY(DefaultBlockVisitor::VisitPool)});

}  // namespace

u8 BlockVisitor::VisitBlock(u32 visitor, u32 report) { return GuestVirtualCall<u8>(visitor, 0, report); }

u8 BlockVisitor::VisitPool(u32 visitor, u32 summary) { return GuestVirtualCall<u8>(visitor, 4, summary); }

u8 DefaultBlockVisitor::VisitBlock(DefaultBlockVisitor*, BlockReport* report) {
  if (report != nullptr) {
    TOL_LOG_INFO(GetCoreLogCategory(), "{}", LineAt(report->text));
  }
  return 1;
}

u8 DefaultBlockVisitor::VisitPool(DefaultBlockVisitor*, PoolSummary* summary) {
  if (summary != nullptr) {
    TOL_LOG_INFO(GetCoreLogCategory(), "pool of {}-byte blocks: {} of {} free", summary->blockSize, summary->freeBlocks,
                 summary->totalBlocks);
  }
  return 1;
}

u32 DefaultBlockVisitor::ClassTable() { return kDefaultVisitorTable.address(); }

BlockReportFrame::BlockReportFrame() : frame_(sizeof(BlockReport) + kReportLineSize) {
  tol::memory::Fill(frame_.address(), 0, sizeof(BlockReport) + kReportLineSize);
}

u8 BlockReportFrame::Report(u32 visitor, u32 block, u32 address, u32 serial, u32 size, bool used) {
  BlockReport& report = *frame_.as<BlockReport>();
  // The frame serves many reports, so the whole record is reset, the reserved words included.
  report = BlockReport{};
  report.block = block;
  report.address = address;
  report.serial = serial;
  report.size = size;
  report.isUsed = used ? 1 : 0;
  report.text = line();
  return BlockVisitor::VisitBlock(visitor, frame_.address());
}

u8 BlockReportFrame::Report(u32 visitor, u32 block, u32 address, u32 serial, u32 size, bool used,
                            std::string_view text) {
  u32 n = static_cast<u32>(std::min<size_t>(text.size(), kReportLineSize - 1));
  tol::memory::Write(line(), text.data(), n);
  // A text of 200 characters is cut to n = 127, which puts this zero in the buffer's last byte.
  Store<u8>(line() + n, 0);
  return Report(visitor, block, address, serial, size, used);
}

DefaultVisitorFrame::DefaultVisitorFrame() : frame_(sizeof(DefaultBlockVisitor)) {
  Store<u32>(frame_.address(), DefaultBlockVisitor::ClassTable());
}
