// The script instance pool's least form, until the pool is built: no
// instance runs. Every entry records its name in the call log.

#include "kit/system/call_log.h"
#include "port/game/script/state/game_state_object.h"

using tol::system::CallLog;

void ScriptInstancePool::Init() { CallLog::Record("ScriptInstancePool::Init"); }

u32 ScriptInstancePool::Spawn(u32 module, u32, u32) {
  CallLog::Record("ScriptInstancePool::Spawn");
  TOL_LOG_DEBUG(GetCoreLogCategory(), "Script module {:08X} waits for the script instances", module);
  return 0;
}

void ScriptInstancePool::UpdateAll() { CallLog::Record("ScriptInstancePool::UpdateAll"); }
void ScriptInstancePool::UnloadAll() { CallLog::Record("ScriptInstancePool::UnloadAll"); }
void ScriptInstancePool::CallInEvery(u32) {}
void ScriptInstancePool::RunFrameHook() { CallLog::Record("ScriptInstancePool::RunFrameHook"); }
void ScriptInstancePool::RunSceneHook() { CallLog::Record("ScriptInstancePool::RunSceneHook"); }
