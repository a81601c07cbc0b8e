#pragma once

#include <array>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

#include "kit/core/types.h"

struct CaptureEntry {
  tol::s32 level = spdlog::level::info;
  std::string message;  // the record's own text
  std::string line;     // the record as the sink's formatter wrote it, line breaks trimmed
};

// Keeps the last records for the console overlay. Readers take ring_lock.
class LogCaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static constexpr size_t kCapacity = 2048;

  std::mutex ring_lock;
  std::array<CaptureEntry, kCapacity> entries;
  size_t next = 0;
  size_t count = 0;
  tol::u64 total = 0;

  // The entry `age` records back from the newest (0 = newest); call with
  // ring_lock held and age < count.
  const CaptureEntry& Recent(size_t age) const { return entries[(next + kCapacity - 1 - age) % kCapacity]; }
  // The i-th oldest valid entry; call with ring_lock held and i < count.
  const CaptureEntry& Oldest(size_t i) const { return entries[(next + kCapacity - count + i) % kCapacity]; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}
};
