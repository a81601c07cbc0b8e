#pragma once

// The names the save content is stored under: the display name chosen by
// the file layer's locale index and the content's file name.

#include "port/game/net/storage/storage_manager.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x8249DEF0
// Indexes 0 to 10 pick their display name of the save texts; larger ones
// take the default.
void SetSaveNamesByLocale();
