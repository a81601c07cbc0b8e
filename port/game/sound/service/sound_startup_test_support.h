#pragma once

// Tests that start the sound system write the image's texts the start-up
// reads: the arena names with their identifier words (as the static
// initialisers compute them), the pair name format, the list names, the
// voice and stream name formats and the start-up command. And they build
// the size and count table and the configuration record it starts from.

#include <optional>

#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_system.h"
#include "testing/image_builder.h"

inline void WriteSoundStartupImage(orv::testing::ImageBuilder& image) {
  struct Name {
    u32 text;
    const char* name;
    u32 idWord;  // 0: none
  };
  static constexpr Name kNames[] = {
      {0x820F0834, "PrimaryStart", 0x8315D8C0},
      {0x820F0804, "SecondaryStart", 0x8315D8BC},
      {0x820F0824, "PrimaryLevel", 0x8315D8B8},
      {0x820F07F4, "SecondaryLevel", 0x8315D8B4},
      {0x820F0814, "PairA", 0},
      {0x820F07E4, "PairB", 0},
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

// The size and count table's values; a list left out has none.
struct SoundListSizes {
  u16 registered = 0;
  u16 loading = 0;
  u16 members = 0;
  u16 voices = 0;
  u16 streams = 0;
  u16 firstSlots = 0;
  u16 secondSlots = 0;
  u16 searchable = 0;
  u16 classEight = 0;
  u16 classNine = 0;
};

// The full game's table.
inline constexpr SoundListSizes kGameSoundListSizes{.registered = 2200,
                                                    .loading = 32,
                                                    .members = 4500,
                                                    .voices = 128,
                                                    .streams = 6,
                                                    .firstSlots = 56,
                                                    .secondSlots = 8,
                                                    .searchable = 12,
                                                    .classEight = 4000,
                                                    .classNine = 8};

inline u32 WriteSoundListSizes(orv::testing::ImageBuilder& image, const SoundListSizes& sizes) {
  const u32 table = image.Reserve(sizeof(ServiceListCounts), 4);
  ServiceListCounts& c = *Translate<ServiceListCounts>(table);
  c = {};
  c.registered = sizes.registered;
  c.loading = sizes.loading;
  c.members = sizes.members;
  c.voices = sizes.voices;
  c.streams = sizes.streams;
  c.firstSlots = sizes.firstSlots;
  c.secondSlots = sizes.secondSlots;
  c.searchable = sizes.searchable;
  c.classEight = sizes.classEight;
  c.classNine = sizes.classNine;
  return table;
}

// What the configuration record gives besides its table.
struct SoundBlocks {
  u32 primarySize = 0x200000;  // the start-up allocates it
  u32 secondarySize = 0x10000;
  // The secondary block (0: none); when not given, one of secondarySize is
  // reserved.
  std::optional<u32> secondary = std::nullopt;
  const char* root = "game:\\sound\\";  // the sound files' base path
};

// The configuration record over the table at `table`.
inline u32 WriteSoundSystemConfig(orv::testing::ImageBuilder& image, u32 table, const SoundBlocks& blocks = {}) {
  const u32 config = image.Reserve(sizeof(SoundSystemConfig), 4);
  SoundSystemConfig& s = *Translate<SoundSystemConfig>(config);
  s = {};
  s.sizeTable = table;
  s.firstSize = blocks.primarySize;
  s.blockSize = blocks.secondarySize;
  s.block = blocks.secondary.has_value() ? *blocks.secondary : image.Reserve(blocks.secondarySize, 16);
  s.name = image.Text(blocks.root);
  return config;
}
