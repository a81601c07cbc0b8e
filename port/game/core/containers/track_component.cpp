/*
 * Answers the type query with one constant; the component argument is ignored.
 */
#include "port/game/core/containers/track_component.h"

u32 TrackComponent::GetTypeHash(u32 /*component*/) { return kTypeHash; }
