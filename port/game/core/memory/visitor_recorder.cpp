/*
 * Lets a test observe a walk through a visitor object in guest memory. The object's dispatch table
 * leads to static functions, which find their recorder by the object's address in a shared map,
 * append a copy of the report and answer 1, or 0 on the chosen call. The constructor enters the
 * recorder in that map and the destructor takes it out.
 */
#include "port/game/core/memory/visitor_recorder.h"

#include <map>

namespace {

// Visitor object address -> recorder; a test has one or two at a time.
std::map<u32, VisitorRecorder*>& Recorders() {
  static std::map<u32, VisitorRecorder*> recorders;
  return recorders;
}

}  // namespace

VisitorRecorder::VisitorRecorder(orv::testing::ImageBuilder& image) {
  u32 table = image.DispatchTable(
      {orv::testing::ImageBuilder::Bind(GuestEntry<&VisitorRecorder::VisitBlock>, "VisitorRecorder::VisitBlock"),
       orv::testing::ImageBuilder::Bind(GuestEntry<&VisitorRecorder::VisitPool>, "VisitorRecorder::VisitPool")});
  object_ = image.Object(table, 16);
  Recorders()[object_] = this;
}

VisitorRecorder::~VisitorRecorder() { Recorders().erase(object_); }

u8 VisitorRecorder::Answer() {
  ++calls_;
  // Only the exact call answers 0: with stop_at_ at 2, three calls give 1, 0, 1.
  return stop_at_ != 0 && calls_ == stop_at_ ? 0 : 1;
}

u8 VisitorRecorder::VisitBlock(u32 visitor, BlockReport* report) {
  VisitorRecorder* self = Recorders().at(visitor);
  // A null text address is recorded as an empty string.
  std::string text = report->text != 0 ? std::string(Translate<const char>(report->text)) : std::string();
  self->blocks.push_back({report->block, report->address, report->serial, report->size, report->isUsed != 0, text});
  self->order += 'b';
  return self->Answer();
}

u8 VisitorRecorder::VisitPool(u32 visitor, PoolSummary* summary) {
  VisitorRecorder* self = Recorders().at(visitor);
  self->pools.push_back({summary->blockSize, summary->totalBlocks, summary->freeBlocks});
  self->order += 'p';
  return self->Answer();
}
