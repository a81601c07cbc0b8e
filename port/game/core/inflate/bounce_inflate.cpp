/*
 * Runs zlib's inflate in two layers: InflateThroughBounce points the stream at the bounce buffer,
 * lets InflateHeld fill it and copies the result on, and once either sets a flag in the shared
 * InflateProgress, further calls do nothing.
 */
#include "port/game/core/inflate/bounce_inflate.h"

void InflateHeld(z_stream& stream, InflateProgress& progress) {
  while (!progress.ended && !progress.failed) {
    const uInt in_before = stream.avail_in;
    const uInt out_before = stream.avail_out;
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      progress.ended = true;
      return;
    }
    // Z_BUF_ERROR only means that no progress was possible, so it is not damage.
    if (result != Z_OK && result != Z_BUF_ERROR) {
      progress.failed = true;
      return;
    }
    if (stream.avail_in == 0 || stream.avail_out == 0 ||
        (stream.avail_in == in_before && stream.avail_out == out_before)) {
      return;
    }
  }
}

void InflateThroughBounce(z_stream& stream, std::span<u8> bounce, u32& cursor, u32 end, InflateProgress& progress) {
  while (!progress.ended && !progress.failed) {
    stream.next_out = bounce.data();
    stream.avail_out = static_cast<uInt>(bounce.size());
    InflateHeld(stream, progress);
    const u32 produced = static_cast<u32>(bounce.size()) - stream.avail_out;
    const u32 room = end - cursor;
    // With 100 bytes produced and room for 60, the first 60 are still copied and the inflation is
    // marked failed.
    if (produced > room) {
      progress.failed = true;
    }
    const u32 copied = produced > room ? room : produced;
    tol::memory::Write(cursor, bounce.data(), copied);
    cursor += copied;
    if (produced != bounce.size()) {
      return;
    }
  }
}
