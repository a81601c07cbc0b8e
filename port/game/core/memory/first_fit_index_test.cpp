/*
 * Runs long seeded sequences of insertions, removals and replacements on the index and on a sorted
 * vector, and compares the two after each step. The vector is the reference: its lower bound,
 * linear first fit and maximum are what the index must reproduce. A final ForEach pass compares
 * whole entries in order.
 */
#include "port/game/core/memory/first_fit_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Entry = FirstFitIndex::Entry;
using Place = FirstFitIndex::Place;

// The index against a plain sorted array of the same entries: every place
// by key and every first fit must name the array's entry, through runs
// that split, empty and refill.
TEST(FirstFitIndexTest, PlacesAndFirstFitsAreThoseOfAPlainSortedList) {
  struct Case {
    const char* name;
    u32 seed;
    u32 ops;
    u32 keys;  // keys are drawn from [0, keys) and from the top of the range
  };
  const Case cases[] = {
      {"a few entries, runs emptied often", 1, 4000, 40},
      {"hundreds of entries over many runs", 2, 20000, 2000},
      {"keys at the top of the range", 3, 6000, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.seed);
    FirstFitIndex index;
    std::vector<Entry> model;
    auto draw_key = [&] {
      const u32 k = static_cast<u32>(rng() % c.keys);
      // The third case counts down from 0xFFFFFFFF, and k = 0 draws that key itself, the value
      // unused slots hold; a search must not take the two for each other. The other cases leave
      // gaps: k = 3 gives 48.
      return c.seed == 3 ? ~0u - k : k * 16;
    };
    auto model_lower = [&](u32 key) {
      return static_cast<size_t>(
          std::lower_bound(model.begin(), model.end(), key, [](const Entry& e, u32 k) { return e.key < k; }) -
          model.begin());
    };
    // The model's position of an index place.
    auto position = [&](Place p) {
      size_t n = 0;
      // Run and slot cannot be compared with an array index, because runs differ in length.
      // Counting Next steps gives the index and also tests the step from one run to the next.
      for (Place q = index.Begin(); !(q == p) && !index.IsEnd(q); q = index.Next(q)) {
        ++n;
      }
      return n;
    };
    for (u32 step = 0; step < c.ops; ++step) {
      const u32 key = draw_key();
      const size_t at = model_lower(key);
      const Place p = index.LowerBound(key);
      ASSERT_EQ(index.IsEnd(p), at == model.size()) << "step " << step << ": key " << key;
      if (at < model.size()) {
        ASSERT_EQ(index.At(p).item, model[at].item) << "step " << step << ": key " << key;
      }
      const bool present = at < model.size() && model[at].key == key;
      // Absent keys are inserted and present ones erased about one time in three, so the size
      // settles where both balance, near three quarters of the key range: about 1500 entries for
      // 2000 keys.
      const u32 op = rng() % 3;
      if (!present) {
        // The step number is the item, so an entry left over from an earlier step with the same
        // key is told apart.
        const Entry e{key, static_cast<u32>(rng() % 1000), step};
        index.Insert(p, e);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), e);
      } else if (op == 0) {
        index.Erase(p);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        const Entry e{key, static_cast<u32>(rng() % 1000), step};
        index.Set(p, e);
        model[at] = e;
      }
      ASSERT_EQ(index.size(), model.size());
      // The first fit of a request, and the next one after it.
      const u32 need = static_cast<u32>(rng() % 1000);
      auto fits = [need](const Entry& e) { return e.size >= need; };
      const auto first = std::find_if(model.begin(), model.end(), fits);
      const Place f = index.FirstFit(need, index.Begin());
      ASSERT_EQ(index.IsEnd(f), first == model.end()) << "step " << step << ": need " << need;
      if (first != model.end()) {
        ASSERT_EQ(index.At(f).item, first->item) << "step " << step << ": need " << need;
        const auto second = std::find_if(first + 1, model.end(), fits);
        // When f is the last entry, Next gives the end place and the search must answer the end.
        const Place g = index.FirstFit(need, index.Next(f));
        ASSERT_EQ(index.IsEnd(g), second == model.end()) << "step " << step;
        if (second != model.end()) {
          ASSERT_EQ(position(g), static_cast<size_t>(second - model.begin())) << "step " << step;
        }
      }
      // Recomputed from scratch, this catches a run maximum left stale by an erasure or a smaller
      // replacement.
      u32 largest = 0;
      for (const Entry& e : model) {
        largest = std::max(largest, e.size);
      }
      ASSERT_EQ(index.Largest(), largest) << "step " << step;
    }
    std::vector<Entry> seen;
    index.ForEach([&](const Entry& e) { seen.push_back(e); });
    ASSERT_EQ(seen.size(), model.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].key, model[i].key);
      EXPECT_EQ(seen[i].size, model[i].size);
      EXPECT_EQ(seen[i].item, model[i].item);
    }
  }
}

}  // namespace
