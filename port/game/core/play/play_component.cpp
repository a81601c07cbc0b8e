#include "port/game/core/play/play_component.h"

u32 FindKeyedRecord(u32 object, u32 key) {
  for (u32 i = 0; i < kKeyedRecordCount; ++i) {
    const u32 record = object + kKeyedRecordsOffset + i * sizeof(KeyedRecord);
    if (Translate<KeyedRecord>(record)->key == key) {
      return record;
    }
  }
  return 0;
}

u32 GetFixedClassId() { return kPlayComponentClassId; }
