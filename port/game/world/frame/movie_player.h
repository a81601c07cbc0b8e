#pragma once

#include "port/generated/default/orvendrake_pch.h"

namespace MoviePlayer {
// Stops the playing movie.
void Stop();
}  // namespace MoviePlayer

// Non-zero while a movie plays.
be<u8>& MoviePlayingFlag();
