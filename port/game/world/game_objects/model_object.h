#pragma once

// The model object moved to the object family's folder; this name stays
// for the code that still includes it here.
#include "port/game/world/objects/model_object.h"
