/*
 * Copies a payload to its destination and then sums the copy, not the source.
 */
#include "port/game/core/records/checksummed_block.h"

#include <cstring>

namespace {

u32 SumWords(u32 address, u32 count) {
  u32 sum = 0;
  for (u32 i = 0; i < count; ++i) {
    sum += Load<u32>(address + i * 4);
  }
  return sum;
}

}  // namespace

void WriteChecksummedBlock(u32 request_address) {
  const ChecksumRequest& request = *Translate<ChecksumRequest>(request_address);
  u32 length = request.length;
  ChecksummedBlockHeader& header = *Translate<ChecksummedBlockHeader>(request.header);
  header.totalChecksum = 0;
  header.type = kChecksummedBlockType;
  header.payloadChecksum = 0;
  header.payloadLength = length;
  // The callers' regions may touch; memmove keeps an overlapping copy whole.
  std::memmove(Translate<u8>(request.destination), Translate<u8>(request.source), length);
  // Rounds down: 9 bytes give 2 words, and the ninth byte is copied but not summed.
  u32 words = length / 4;
  header.payloadChecksum = SumWords(request.destination, words);
  // Comes last because it covers payloadChecksum; starting at +4 keeps totalChecksum out of its
  // own sum.
  header.totalChecksum = SumWords(request.header + 4, words + 3);
}
