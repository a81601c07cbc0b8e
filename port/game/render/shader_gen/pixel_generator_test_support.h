#pragma once

// What the tests of the three pixel generators share: lists in the image,
// allocator blocks given back at the end, text areas with their cursor
// words, and runs of a generator's body-entry and operation-list emitters.

#include <map>
#include <string>
#include <vector>

#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

// A generator's list-entry, body-entry and operation-list emitters, and its
// blocks' size.
struct PixelGeneratorUnderTest {
  void (*list3)(u32 id, s32 limit3, u32 counter, u32 cursor);
  void (*list4)(u32 id, u32 counter, u32 cursor);
  void (*list5)(u32 id, u32 second_counter, u32 first_counter, u32 cursor);
  void (*body)(u32 list6, u32 index, u32 description, u32 block4_cursor, u32 block6_cursor);
  void (*operations)(u32 description, u32 set, u32 block4_cursor);
  u32 blockSize;
};

class PixelGeneratorFixture : public orv::testing::GuestTest {
 protected:
  explicit PixelGeneratorFixture(const PixelGeneratorUnderTest& generator) : generator_(generator) {}
  void TearDown() override {
    for (u32 block : blocks_) AllocatorA().Free(block);
    GuestTest::TearDown();
  }
  // The words in the image, with room past them for reads past the end.
  u32 List(const std::vector<u32>& words) {
    const u32 list = image_.Reserve(4 * static_cast<u32>(words.size()) + 16, 4);
    for (size_t i = 0; i < words.size(); ++i) Store<u32>(list + 4 * static_cast<u32>(i), words[i]);
    return list;
  }
  u32 Allocate(u32 bytes) {
    const u32 block = AllocatorA().AllocateAligned(bytes, 16, 0);
    blocks_.push_back(block);
    return block;
  }
  // A cursor word over an empty text area of its own (a block's size when
  // none is given).
  u32 Cursor(u32 size = 0) {
    const u32 area = image_.Reserve(size != 0 ? size : generator_.blockSize, 4);
    Store<u8>(area, 0);
    const u32 cursor = image_.Words({area});
    start_[cursor] = area;
    return cursor;
  }
  std::string Text(u32 cursor) { return std::string(Translate<const char>(start_.at(cursor))); }

  struct ListRun {
    std::string text;
    u32 counter;
    u32 second;
  };
  // Ids of list 3, 4 or 5 through the generator's entry emitter, the
  // counter from 0 (list 4: from 1): the text and the counters after.
  ListRun RunListEntries(u32 list, const std::vector<u32>& ids, s32 limit3) {
    const u32 counter = image_.Words({list == 4 ? 1u : 0u});
    const u32 second = image_.Words({0});
    const u32 cursor = Cursor();
    for (u32 id : ids) {
      if (list == 3) generator_.list3(id, limit3, counter, cursor);
      if (list == 4) generator_.list4(id, counter, cursor);
      if (list == 5) generator_.list5(id, second, counter, cursor);
    }
    return {Text(cursor), Load<u32>(counter), Load<u32>(second)};
  }

  struct Body {
    std::string c4;
    std::string c6;
    u32 index;
  };
  // The list-6 entry at index 0: what it wrote to blocks 4 and 6 and where
  // it left the index.
  Body RunBody(const std::vector<u32>& words, u32 description) {
    const u32 list = List(words);
    const u32 index = image_.Words({0});
    const u32 c4 = Cursor();
    const u32 c6 = Cursor();
    generator_.body(list, index, description, c4, c6);
    return {Text(c4), Text(c6), Load<u32>(index)};
  }
  std::string RunOperations(u32 description, u32 set) {
    const u32 c4 = Cursor();
    generator_.operations(description, set, c4);
    return Text(c4);
  }

  orv::testing::ImageBuilder image_;
  std::map<u32, u32> start_;
  std::vector<u32> blocks_;

 private:
  PixelGeneratorUnderTest generator_;
};
