#include "port/game/core/text/small_utilities.h"

#include <cstring>

#include "port/game/core/names/name_hash.h"

u32 HashNameString(u32 text) {
  return HashNameLookup2(text, static_cast<u32>(std::strlen(Translate<char>(text))), kNameSeed);
}
GUEST_FUNCTION(0x824D8C08, HashNameString);

u32 SetRecordName(u32 record, u32 text) {
  // strncpy of 128 left a 128-character name without its terminator.
  u32 i = 0;
  for (; i < kRecordNameSize - 1; ++i) {
    u8 c = Load<u8>(text + i);
    if (c == 0) {
      break;
    }
    Store<u8>(record + i, c);
  }
  for (; i < kRecordNameSize; ++i) {
    Store<u8>(record + i, 0);
  }
  return 0;
}

void CopyUntilZeroBounded(u32 destination, u32 end, u32 source) {
  while (destination != end) {
    u8 c = Load<u8>(source++);
    Store<u8>(destination++, c);
    if (c == 0) {
      return;
    }
  }
}

u32 WriteFixedNotice(u32 /*ignored*/, u32 holder) {
  // The stream is a host stream of the run-time library; the port's streams
  // are not guest objects, so the notice goes to the log's standard output.
  if (Load<u32>(holder + 20) != 0) {
    TOL_LOG_INFO(GetCoreLogCategory(), "{}", std::string_view(kFixedNotice, sizeof(kFixedNotice) - 2));
  }
  return 1;
}

u32 AnswerOne() { return 1; }
void ReturnAtOnceA() {}
void ReturnAtOnceB() {}
