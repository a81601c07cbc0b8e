#pragma once

// The compiler run time's rand, as the game image links it.

#include "kit/core/types.h"

namespace crt {

// The next number of the calling guest thread's generator, 0..32767: the
// state becomes state * 214013 + 2531011 and the answer is its bits 16..30.
// A thread starts from state 1.
tol::s32 rand();

}  // namespace crt
