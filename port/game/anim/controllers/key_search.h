#pragma once

// Which key segment of a track holds an integer time: an interpolation
// guess from the time and the last end time, then a short walk. Lists are
// non-decreasing end times; entry i ends segment i. The answer is the first
// key whose end time is above the time (a time equal to an end time belongs
// to the next segment), or the last key when none is.

#include "port/game/anim/controllers/track_encoding.h"
#include "port/generated/default/orvendrake_pch.h"

// The last guess a run of searches divided out, by the three values it
// comes from. Tracks keyed at the same times repeat them, and the division
// is the slowest step of a search; the walk from the guess is still done,
// so the answer is the one the division gives for any list.
struct KeyGuessMemo {
  s32 time = 0;
  s32 count = 0;  // no list searched yet: the guessing path needs 5 keys
  s32 last = 0;
  s32 guess = 0;
};

// Over a host view of `count` end times of type Key (u16 big-endian or u8).
template <typename Key>
[[gnu::always_inline]] inline s32 FindKeyIndexIn(s32 time, s32 count, const u8* times, KeyGuessMemo* memo = nullptr) {
  auto at = [times](s32 i) { return static_cast<s32>(ReadKey<Key>(times + static_cast<u32>(i) * sizeof(Key))); };
  s32 i = 0;
  // Short lists take the walk alone, with no division.
  if (count >= 5) {
    s32 last = at(count - 1);
    if (last == 0) {
      return 0;
    }
    // The product keeps its low 32 bits, as the game's multiply does; the
    // clamp below puts any wrapped guess back into the list.
    s32 guess;
    if (memo != nullptr && memo->time == time && memo->count == count && memo->last == last) {
      guess = memo->guess;
    } else {
      guess = static_cast<s32>(static_cast<u32>(time) * static_cast<u32>(count)) / last;
      if (guess < 0) {
        guess = 0;
      } else if (guess > count - 1) {
        guess = count - 1;
      }
      if (memo != nullptr) {
        *memo = {time, count, last, guess};
      }
    }
    if (at(guess) > time) {
      while (guess > 0) {
        if (at(guess - 1) <= time) {
          return guess;
        }
        --guess;
      }
      return 0;
    }
    i = guess;
  }
  for (; i < count; ++i) {
    if (time < at(i)) {
      return i;
    }
  }
  return count - 1;
}

// `times` is the guest address of `count` end times.
inline s32 FindKeyIndexU8(s32 time, s32 count, u32 times) {
  return FindKeyIndexIn<u8>(time, count, Translate<u8>(times));
}
inline s32 FindKeyIndexU16(s32 time, s32 count, u32 times) {
  return FindKeyIndexIn<u16>(time, count, Translate<u8>(times));
}

// The search over a 16-bit key list (its count at keyList + 2, its end
// times at `times`), storing the end time before the answer (0 for the
// first key) as a full word at previousEndOut.
s32 FindKeySegmentU16(s32 time, u32 keyList, u32 times, u32 previousEndOut);

// The key location of the keyframe classes: the same search over a 16-bit
// run (header at `header`, its count at +2) or an 8-bit one (count at +1),
// storing the end time of the key before the answer, 0 for the first, as a
// u32 at startOut.
inline s32 LocateKeyU16(s32 t, u32 header, u32 keyTimes, u32 startOut) {
  return FindKeySegmentU16(t, header, keyTimes, startOut);
}
s32 LocateKeyU8(s32 t, u32 header, u32 keyTimes, u32 startOut);
