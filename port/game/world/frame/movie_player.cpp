#include "port/game/world/frame/movie_player.h"

namespace {
GuestGlobal<be<u8>> g_movie_playing("MoviePlayingFlag");
}  // namespace

be<u8>& MoviePlayingFlag() { return g_movie_playing.get(); }

// Movies come with the movie player; until then nothing plays.
void MoviePlayer::Stop() { MoviePlayingFlag() = 0; }
