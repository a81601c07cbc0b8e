#pragma once

// Tests of the framework's classes fill the four type words as the start-up
// does, from the image's texts.

#include "port/game/core/names/name_hash_constants.h"
#include "port/game/sound/framework/type_names.h"

inline void FillFrameworkTypeWords() {
  for (const NameHashConstant& constant : kNameHashConstants) {
    const u32 word = constant.global;
    if (word == kNamedObjectTypeWord || word == kCommonObjectTypeWord || word == kAttenuatedObjectTypeWord ||
        word == kOwnedObjectGroupTypeWord) {
      InitNameHashConstant(constant);
    }
  }
}
