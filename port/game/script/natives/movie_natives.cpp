#include "port/game/script/natives/movie_natives.h"

#include "platform/movie/media_override.h"
#include "port/game/world/frame/movie_player.h"

// guest 0x8243F1F8
void NativePlayMovie(ScriptVm*, NativeCallRecord* record) {
  MoviePlayer::Open(record->ArgumentPayload(0), record->ArgumentPayload(2) != 0);
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243F1F8, NativePlayMovie);

// guest 0x8243EC80
void NativeStopMovie(ScriptVm*, NativeCallRecord*) {
  if (MoviePlayer::IsPlaying() != 0) {
    MoviePlayer::Stop();
  }
}
GUEST_FUNCTION(0x8243EC80, NativeStopMovie);

// guest 0x8243DCE0
void NativePauseMovie(ScriptVm*, NativeCallRecord*) {
  if (MoviePlayer::IsPlaying() != 0) {
    MoviePlayer::Pause();
  }
}
GUEST_FUNCTION(0x8243DCE0, NativePauseMovie);

// guest 0x8243DCB0
// Tests the paused byte only: a movie stopped while paused still resumes,
// on the null handle, which the codec ignores.
void NativeResumeMovie(ScriptVm*, NativeCallRecord*) {
  if (MoviePlayer::IsPaused() != 0) {
    MoviePlayer::Resume();
  }
}
GUEST_FUNCTION(0x8243DCB0, NativeResumeMovie);

// guest 0x8243E3A8
void NativeIsMovieFinished(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(MoviePlayer::IsFinished() ? 1 : 0);
}
GUEST_FUNCTION(0x8243E3A8, NativeIsMovieFinished);

// guest 0x8243E420
void NativeHasMovieFrameDrawn(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(MoviePlayer::HasShownFrame());
}
GUEST_FUNCTION(0x8243E420, NativeHasMovieFrameDrawn);

// guest 0x8243DDC8
void NativeInstallMovieSoundOutput(ScriptVm*, NativeCallRecord*) { MoviePlayer::InstallSoundOutput(); }
GUEST_FUNCTION(0x8243DDC8, NativeInstallMovieSoundOutput);

// guest 0x8243D9F8
void NativeBeginMediaOverride(ScriptVm*, NativeCallRecord*) { PlatformBeginMediaOverride(); }
GUEST_FUNCTION(0x8243D9F8, NativeBeginMediaOverride);

// guest 0x8243D9F0
void NativeEndMediaOverride(ScriptVm*, NativeCallRecord*) { PlatformEndMediaOverride(); }
GUEST_FUNCTION(0x8243D9F0, NativeEndMediaOverride);
