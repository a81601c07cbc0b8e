#include "kit/system/call_log.h"
#include "port/game/world/race/scene.h"

// The game mode's camera and model set-up are not built yet: they record
// their calls.

void Scene::PrepareCamera(u32 /*scene*/) { tol::system::CallLog::Record("Scene::PrepareCamera"); }

void Scene::ShowModels(u32 /*scene*/) { tol::system::CallLog::Record("Scene::ShowModels"); }
