/*
 * Adds a record's words from word 1 on, with the length taken from the record: 500 payload bytes
 * make 128 words.
 */
#include "port/game/net/storage/record_checksum.h"

u32 ComputeRecordChecksum(u32 holder) {
  u32 record = Load<u32>(holder + 12);
  u32 words = (Load<u32>(record + 12) >> 2) + 3;
  u32 sum = 0;
  for (u32 i = 1; i <= words; ++i) {
    sum += Load<u32>(record + i * 4);
  }
  return sum;
}
