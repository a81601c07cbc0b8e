/*
 * Answers the type query with one constant, ignoring the component passed.
 */
#include "port/game/core/records/track_component.h"

u32 TrackComponent::GetTypeHash(u32 /*component*/) { return kTypeHash; }
