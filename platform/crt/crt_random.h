#pragma once

// The compiler run time's rand, as the game image links it.

#include "kit/core/types.h"

namespace crt {

// The next number of the calling guest thread's generator, 0..32767: the
// state becomes state * 214013 + 2531011 and the answer is its bits 16..30.
// A thread starts from state 1.
tol::s32 rand();

}  // namespace crt

// Test hook, off unless a test arms it: a stand-in that `crt::rand` answers
// from in place of the generator, so a test can script the draws a caller
// makes. Null (the default) restores the generator.
namespace crt_random_testing {
using RandFunction = tol::s32 (*)();
void ReplaceRand(RandFunction stand_in);
}  // namespace crt_random_testing
