/*
 * Collects posted shader file requests in one process-wide list, which the registered state reset
 * empties.
 */
#include "port/game/render/renderer/shader_worker.h"

#include "kit/core/state_reset.h"

namespace {

// A function-local static, built at first use whatever the start-up order.
std::vector<ShaderFilePost>& Queue() {
  static std::vector<ShaderFilePost> queue;
  return queue;
}

const tol::StateResetRegistrar kReset("shader worker posts", [] { Queue().clear(); });

}  // namespace

void ShaderFileIntake::PostShaderFileA(u32 data, u32 size) { Queue().push_back({0, data, size}); }
void ShaderFileIntake::PostShaderFileB(u32 data, u32 size) { Queue().push_back({1, data, size}); }
const std::vector<ShaderFilePost>& ShaderFileIntake::Posted() { return Queue(); }
