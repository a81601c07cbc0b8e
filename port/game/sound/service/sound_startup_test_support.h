#pragma once

// Tests that start the sound system write the image's texts the start-up
// reads: the arena names with their identifier words (as the static
// initialisers compute them), the pair name format, the list names, the
// voice and stream name formats and the start-up command.

#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/sound_system.h"
#include "testing/image_builder.h"

inline void WriteSoundStartupImage(orv::testing::ImageBuilder& image) {
  struct Name {
    u32 text;
    const char* name;
    u32 idWord;  // 0: none
  };
  static constexpr Name kNames[] = {
      {0x820F0834, "PrimaryStart", 0x8315D8C0}, {0x820F0804, "SecondaryStart", 0x8315D8BC},
      {0x820F0824, "PrimaryLevel", 0x8315D8B8}, {0x820F07F4, "SecondaryLevel", 0x8315D8B4},
      {0x820F0814, "PairA", 0},                 {0x820F07E4, "PairB", 0},
  };
  for (const Name& n : kNames) {
    image.TextAt(n.text, n.name);
    if (n.idWord != 0) {
      const u32 scratch = image.Reserve(sizeof(MemoryArena), 4);
      image.WordAt(n.idWord, Translate<MemoryArena>(MemoryArena::Construct(scratch, n.text))->identifier);
    }
  }
  image.TextAt(0x820F0914, "%s%d");
  image.TextAt(kFirstListName, "FirstList");
  image.TextAt(kSecondListName, "SecondList");
  image.TextAt(kThirdListName, "ThirdList");
  image.TextAt(kVoiceNameFormat, "Voice%d");
  image.TextAt(kStreamNameFormat, "Stream%d");
  image.TextAt(0x820F06E0, "startup");
  image.TextAt(0x820F0BB0, "FrameObject");
  FillFrameworkTypeWords();
}
