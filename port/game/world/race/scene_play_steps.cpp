#include "kit/system/call_log.h"
#include "port/game/world/race/scene.h"

// The scene's two draw passes are not built yet: they record their calls.

void Scene::DrawObjects(u32 /*scene*/) { tol::system::CallLog::Record("Scene::DrawObjects"); }

void Scene::DrawObjectsAlt(u32 /*scene*/) { tol::system::CallLog::Record("Scene::DrawObjectsAlt"); }
