#pragma once

// Natives over the frame loop's movie player: scripts start, pause, resume
// and stop a movie and ask how far it got. The frame loop decodes and draws.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// Argument 0 the movie name's text, argument 2 the media-override flag
// (argument 1 unread); answers integer 0 whether or not a movie opened.
void NativePlayMovie(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243F1F8
// The three below act only while a movie plays (resume: while paused).
void NativeStopMovie(ScriptVm* vm, NativeCallRecord* record);    // guest 0x8243EC80
void NativePauseMovie(ScriptVm* vm, NativeCallRecord* record);   // guest 0x8243DCE0
void NativeResumeMovie(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243DCB0
// 1 when an open movie's current frame reached its frame count.
void NativeIsMovieFinished(ScriptVm* vm, NativeCallRecord* record);          // guest 0x8243E3A8
void NativeHasMovieFrameDrawn(ScriptVm* vm, NativeCallRecord* record);       // guest 0x8243E420
void NativeInstallMovieSoundOutput(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243DDC8
void NativeBeginMediaOverride(ScriptVm* vm, NativeCallRecord* record);       // guest 0x8243D9F8
void NativeEndMediaOverride(ScriptVm* vm, NativeCallRecord* record);         // guest 0x8243D9F0
