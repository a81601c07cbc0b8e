// The scripted kinds' handlers, in the dispatcher's table from start-up.

#include "port/game/sound/actions/action_kind_constants.h"
#include "port/game/sound/actions/action_node.h"

namespace {

// Holds no data: its constructor exists to pair kind numbers with the ActionNode methods that run
// them. A new kind needs a constant in ActionKind and a line here; numbers such as 3, 5 and 7 get
// no handler from this constructor.
struct KindHandlers {
  KindHandlers() {
    ActionNode::SetKindHandler(ActionKind::PanSteps, &ActionNode::RunPanSteps);
    ActionNode::SetKindHandler(ActionKind::AttenuationSteps, &ActionNode::RunAttenuationSteps);
    ActionNode::SetKindHandler(ActionKind::Orbit, &ActionNode::RunOrbit);
    ActionNode::SetKindHandler(ActionKind::FlyBy, &ActionNode::RunFlyBy);
    ActionNode::SetKindHandler(ActionKind::RepeatStart, &ActionNode::RunRepeatStart);
    ActionNode::SetKindHandler(ActionKind::PlayTwiceSpaced, &ActionNode::RunPlayTwiceSpaced);
    ActionNode::SetKindHandler(ActionKind::PlayTwice, &ActionNode::RunPlayTwice);
    ActionNode::SetKindHandler(ActionKind::ParameterSweep, &ActionNode::RunParameterSweep);
    ActionNode::SetKindHandler(ActionKind::PlayOnce, &ActionNode::RunPlayOnce);
    ActionNode::SetKindHandler(ActionKind::PlayTimed, &ActionNode::RunPlayTimed);
    ActionNode::SetKindHandler(ActionKind::SettingChangePlay, &ActionNode::RunSettingChangePlay);
    ActionNode::SetKindHandler(ActionKind::GroupAndInstancePlay, &ActionNode::RunGroupAndInstancePlay);
    ActionNode::SetKindHandler(ActionKind::FadeUpDown, &ActionNode::RunFadeUpDown);
    ActionNode::SetKindHandler(ActionKind::ObjectListSequence, &ActionNode::RunObjectListSequence);
  }
};
// Built during static initialization, whose order across source files is unspecified, so
// SetKindHandler must not rely on another file's dynamic initializers. Nothing refers to this
// object by name; its construction is the whole effect.
const KindHandlers g_kind_handlers;

}  // namespace
