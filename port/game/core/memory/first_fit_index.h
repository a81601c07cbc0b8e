#pragma once

// A host copy of a first-fit heap's free list: one entry per free stretch
// in the list's (address) order, with the size a request may take from it.
// The heap keeps it in step through its own operations, so that the first
// stretch a request fits is found from a few run maxima and one short run
// of entries instead of by walking the list through guest memory; the
// answers are the walk's, stretch for stretch.
//
// Entries lie in runs of at most kRunCapacity, each with its largest size
// and its last key kept beside the others': a search skips every run whose
// largest size is too small, a place is found among the last keys and then
// in one run, an insertion or removal moves entries of one run only. The
// searches by key choose without branches: which half a place falls in is
// a coin toss.

#include <algorithm>
#include <array>
#include <vector>

#include "kit/core/types.h"

// As the game code spells it (orvendrake_pch.h says the same), so that the
// header stands on its own.
using tol::u32;

class FirstFitIndex {
 public:
  struct Entry {
    u32 key;   // the stretch's place in the list order (its address)
    u32 size;  // what a request may take from it
    u32 item;  // the heap's own record of it (a block, a descriptor)
  };
  // An entry's place, or the end (run == number of runs). Any change of
  // the index leaves earlier places unusable.
  struct Place {
    u32 run = 0;
    u32 slot = 0;
    bool operator==(const Place&) const = default;
  };

  void Clear() {
    runs_.clear();
    lastKeys_.clear();
    largest_.clear();
    count_ = 0;
  }
  u32 size() const { return count_; }
  bool empty() const { return count_ == 0; }

  Place Begin() const { return {0, 0}; }
  Place End() const { return {static_cast<u32>(runs_.size()), 0}; }
  bool IsEnd(Place p) const { return p.run >= runs_.size(); }
  Entry At(Place p) const { return runs_[p.run].At(p.slot); }
  u32 ItemAt(Place p) const { return runs_[p.run].items[p.slot]; }
  Entry Last() const { return runs_.back().At(runs_.back().count - 1); }

  Place Next(Place p) const {
    if (++p.slot < runs_[p.run].count) {
      return p;
    }
    return {p.run + 1, 0};
  }
  // The place before p (p may be the end); p must not be the first.
  Place Previous(Place p) const {
    if (p.slot > 0) {
      return {p.run, p.slot - 1};
    }
    return {p.run - 1, runs_[p.run - 1].count - 1};
  }
  bool IsFirst(Place p) const { return p.run == 0 && p.slot == 0; }

  // The first entry whose key is not below `key`.
  Place LowerBound(u32 key) const {
    // The first run whose last key is not below: the answer is in it.
    const u32 r = CountBelow(lastKeys_.data(), static_cast<u32>(lastKeys_.size()), key);
    if (r == runs_.size()) {
      return End();
    }
    return {r, runs_[r].CountBelow(key)};
  }

  // The first entry at or after `from` whose size reaches `need`.
  Place FirstFit(u32 need, Place from) const {
    const u32 runs = static_cast<u32>(runs_.size());
    for (u32 r = from.run; r < runs; ++r) {
      if (largest_[r] < need) {
        continue;
      }
      const Run& run = runs_[r];
      for (u32 s = r == from.run ? from.slot : 0; s < run.count; ++s) {
        if (run.sizes[s] >= need) {
          return {r, s};
        }
      }
    }
    return End();
  }

  // The largest size of every entry.
  u32 Largest() const {
    u32 largest = 0;
    for (u32 l : largest_) {
      largest = std::max(largest, l);
    }
    return largest;
  }

  // Puts `e` before `p`; the keys must stay in order.
  void Insert(Place p, const Entry& e) {
    if (runs_.empty()) {
      runs_.emplace_back();
      lastKeys_.push_back(e.key);
      largest_.push_back(0);
      p = {0, 0};
    } else if (IsEnd(p)) {
      p = {p.run - 1, runs_[p.run - 1].count};
    }
    if (runs_[p.run].count == kRunCapacity) {
      Split(p.run);
      if (p.slot > kRunCapacity / 2) {
        p = {p.run + 1, p.slot - kRunCapacity / 2};
      }
    }
    Run& run = runs_[p.run];
    run.Open(p.slot);
    run.Put(p.slot, e);
    if (p.slot + 1 == run.count) {
      lastKeys_[p.run] = e.key;
    }
    largest_[p.run] = std::max(largest_[p.run], e.size);
    ++count_;
  }
  // Appends `e` after every entry (its key above theirs).
  void Append(const Entry& e) { Insert(End(), e); }

  void Erase(Place p) {
    Run& run = runs_[p.run];
    const u32 size = run.sizes[p.slot];
    run.Close(p.slot);
    --count_;
    if (run.count == 0) {
      runs_.erase(runs_.begin() + p.run);
      lastKeys_.erase(lastKeys_.begin() + p.run);
      largest_.erase(largest_.begin() + p.run);
      return;
    }
    lastKeys_[p.run] = run.keys[run.count - 1];
    if (size == largest_[p.run]) {
      Refresh(p.run);
    }
  }

  // Replaces the entry at `p`; the keys must stay in order.
  void Set(Place p, const Entry& e) {
    Run& run = runs_[p.run];
    const u32 old = run.sizes[p.slot];
    run.Put(p.slot, e);
    if (p.slot + 1 == run.count) {
      lastKeys_[p.run] = e.key;
    }
    if (e.size >= largest_[p.run]) {
      largest_[p.run] = e.size;
    } else if (old == largest_[p.run]) {
      Refresh(p.run);
    }
  }

  // Every entry in order, for checks.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Run& r : runs_) {
      for (u32 s = 0; s < r.count; ++s) {
        visit(r.At(s));
      }
    }
  }

 private:
  static constexpr u32 kRunCapacity = 32;
  // Keys, sizes and items apart, so that a search reads one array. Slots
  // past the count hold the highest key, which no search counts below it.
  struct Run {
    u32 count = 0;
    std::array<u32, kRunCapacity> keys = Unused();
    std::array<u32, kRunCapacity> sizes{};
    std::array<u32, kRunCapacity> items{};

    static constexpr std::array<u32, kRunCapacity> Unused() {
      std::array<u32, kRunCapacity> a{};
      a.fill(~0u);
      return a;
    }
    Entry At(u32 s) const { return {keys[s], sizes[s], items[s]}; }
    void Put(u32 s, const Entry& e) {
      keys[s] = e.key;
      sizes[s] = e.size;
      items[s] = e.item;
    }
    // Room at slot s: the later entries move up one.
    void Open(u32 s) {
      for (std::array<u32, kRunCapacity>* a : {&keys, &sizes, &items}) {
        std::copy_backward(a->begin() + s, a->begin() + count, a->begin() + count + 1);
      }
      ++count;
    }
    // Slot s gone: the later entries move down one.
    void Close(u32 s) {
      for (std::array<u32, kRunCapacity>* a : {&keys, &sizes, &items}) {
        std::copy(a->begin() + s + 1, a->begin() + count, a->begin() + s);
      }
      --count;
      keys[count] = ~0u;
    }
    // How many entries lie below `key`: every slot compared, which the
    // compiler does several at a time and without branches.
    u32 CountBelow(u32 key) const {
      u32 below = 0;
      for (u32 s = 0; s < kRunCapacity; ++s) {
        below += keys[s] < key ? 1u : 0u;
      }
      return below;
    }
  };

  // How many of the `n` ascending words at `words` lie below `key`:
  // halving without branches.
  static u32 CountBelow(const u32* words, u32 n, u32 key) {
    u32 at = 0;
    while (n > 1) {
      const u32 half = n / 2;
      // A mask rather than a choice: compilers turn `c ? half : 0` into a
      // branch, which mispredicts half the time here.
      at += half & (0u - static_cast<u32>(words[at + half - 1] < key));
      n -= half;
    }
    return at + (n == 1 ? static_cast<u32>(words[at] < key) : 0u);
  }

  void Refresh(u32 r) {
    const Run& run = runs_[r];
    u32 largest = 0;
    for (u32 s = 0; s < run.count; ++s) {
      largest = std::max(largest, run.sizes[s]);
    }
    largest_[r] = largest;
  }
  // A full run halved: its upper half becomes the next run.
  void Split(u32 r) {
    runs_.emplace(runs_.begin() + r + 1);
    lastKeys_.insert(lastKeys_.begin() + r + 1, lastKeys_[r]);
    largest_.insert(largest_.begin() + r + 1, 0);
    Run& low = runs_[r];
    Run& high = runs_[r + 1];
    constexpr u32 kHalf = kRunCapacity / 2;
    std::copy(low.keys.begin() + kHalf, low.keys.end(), high.keys.begin());
    std::copy(low.sizes.begin() + kHalf, low.sizes.end(), high.sizes.begin());
    std::copy(low.items.begin() + kHalf, low.items.end(), high.items.begin());
    std::fill(low.keys.begin() + kHalf, low.keys.end(), ~0u);
    low.count = kHalf;
    high.count = kRunCapacity - kHalf;
    lastKeys_[r] = low.keys[kHalf - 1];
    Refresh(r);
    Refresh(r + 1);
  }

  std::vector<Run> runs_;
  std::vector<u32> lastKeys_;  // each run's last key
  std::vector<u32> largest_;   // each run's largest size
  u32 count_ = 0;
};
