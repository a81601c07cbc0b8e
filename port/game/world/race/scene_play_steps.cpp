#include "kit/system/call_log.h"
#include "port/game/world/race/scene.h"

// The scene's per-frame advance and play update are not built yet: the
// advance records its call; the update records its call and answers what
// the finished race left (1 once decided, else the result word).
void Scene::Step(u32 /*scene*/) { tol::system::CallLog::Record("Scene::Step"); }

u32 Scene::UpdatePlay(u32 scene) {
  tol::system::CallLog::Record("Scene::UpdatePlay");
  const Scene& s = At(scene);
  return s.raceDecided != 0 ? 1u : u32{s.raceResult};
}
