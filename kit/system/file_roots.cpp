/*
 * Keeps the game data and user-data folders behind one mutex and registers them with the state
 * reset, so that they can be emptied or put back.
 */
#include "kit/system/file_roots.h"

#include <functional>
#include <mutex>

#include "kit/core/state_reset.h"

namespace tol::system {

namespace {

struct Roots {
  std::mutex lock;
  std::filesystem::path game_data;
  std::filesystem::path user_data;
};

Roots& State() {
  // Built on first use, so callers running during static initialisation find it ready.
  static Roots roots;
  return roots;
}

const StateResetRegistrar kReset(
    "file roots", [] { SetFileRoots({}, {}); },
    []() -> std::function<void()> {
      // The captures copy both roots now; calling the returned function later restores those
      // copies.
      return [game = GameDataRoot(), user = UserDataRoot()] { SetFileRoots(game, user); };
    });

}  // namespace

void SetFileRoots(std::filesystem::path game_data_root, std::filesystem::path user_data_root) {
  Roots& r = State();
  std::lock_guard guard(r.lock);
  r.game_data = std::move(game_data_root);
  r.user_data = std::move(user_data_root);
}

std::filesystem::path GameDataRoot() {
  Roots& r = State();
  std::lock_guard guard(r.lock);
  return r.game_data;
}

std::filesystem::path UserDataRoot() {
  Roots& r = State();
  std::lock_guard guard(r.lock);
  return r.user_data;
}

}  // namespace tol::system
