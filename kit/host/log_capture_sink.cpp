/*
 * Copies each record into a ring of fixed size, overwriting the oldest entry once the ring is
 * full.
 */
#include "kit/host/log_capture_sink.h"

void LogCaptureSink::sink_it_(const spdlog::details::log_msg& msg) {
  std::string message(msg.payload.data(), msg.payload.size());
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  std::string line(formatted.data(), formatted.size());
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.pop_back();
  }
  // Formatting is done by now, so readers wait only for the moves below.
  std::lock_guard guard(ring_lock);
  CaptureEntry& entry = entries[next];
  entry.level = msg.level;
  entry.message = std::move(message);
  entry.line = std::move(line);
  next = (next + 1) % kCapacity;
  if (count < kCapacity) {
    ++count;
  }
  ++total;
}
