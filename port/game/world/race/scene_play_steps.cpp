#include "kit/system/call_log.h"
#include "port/game/world/race/scene.h"

// The scene's play update, drawing and the game mode's camera and model
// set-up are not built yet: the draw passes and the set-up record their
// calls; the update records its call and answers what the finished race
// left (1 once decided, else the result word).

u32 Scene::UpdatePlay(u32 scene) {
  tol::system::CallLog::Record("Scene::UpdatePlay");
  const Scene& s = At(scene);
  return s.raceDecided != 0 ? 1u : u32{s.raceResult};
}

void Scene::DrawObjects(u32 /*scene*/) { tol::system::CallLog::Record("Scene::DrawObjects"); }

void Scene::DrawObjectsAlt(u32 /*scene*/) { tol::system::CallLog::Record("Scene::DrawObjectsAlt"); }

void Scene::PrepareCamera(u32 /*scene*/) { tol::system::CallLog::Record("Scene::PrepareCamera"); }

void Scene::ShowModels(u32 /*scene*/) { tol::system::CallLog::Record("Scene::ShowModels"); }
