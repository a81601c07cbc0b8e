/*
 * Gives the update an empty body, so calling it changes nothing.
 */
#include "port/game/net/services/online_services.h"

void OnlineServices::Update() {}
