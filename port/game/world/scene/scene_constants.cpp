#include "port/game/world/scene/scene_constants.h"

#include <array>
#include <limits>
#include <numbers>

#include "kit/core/guest_globals.h"

namespace {

template <typename T>
void Placeholder(u32 address, const T& value) {
  tol::memory::RegisterGlobalInitializer(address, &value, sizeof(value));
}

// The placeholders: bounds that any point narrows, quarter turns per
// radian, a kind-5 centre at the origin with a unit model scale, parallel
// lines that never cross, unit link speeds and a model scale of one.
struct ScenePlaceholders {
  ScenePlaceholders() {
    Placeholder(kSceneBoundsStartMin, be<f32>(std::numeric_limits<f32>::max()));
    Placeholder(kSceneBoundsStartMax, be<f32>(-std::numeric_limits<f32>::max()));
    Placeholder(kSceneQuarterTurnFactor, be<f64>(2.0 / std::numbers::pi));
    Placeholder(kSceneKind5CentreX, be<f32>(1.0f));
    Placeholder(kSceneParallelParameter, be<f32>(-1.0f));
    Placeholder(kSceneLinkUnit, be<f32>(1.0f));
    const std::array<be<f32>, 4> unit_scale{1.0f, 1.0f, 1.0f, 1.0f};
    Placeholder(kSceneModelScaleVector, unit_scale);
  }
};
const ScenePlaceholders g_placeholders;

}  // namespace
