// Kind 20: the node's own object list filled with nine fixed objects and
// run, paused, resumed and reset a second apart.

#include "port/game/sound/actions/action_kind_steps.h"
#include "port/game/sound/actions/object_list.h"
#include "port/game/sound/service/object_registry.h"
#include "port/generated/default/port_addresses.h"

u32 ActionNode::RunObjectListSequence(u32 node, u32 elapsed) {
  constexpr u32 kWait = 1000;
  ActionNode& n = action_steps::Node(node);
  const u32 sub_state = n.subState;
  const u32 list = n.objectList;
  if (sub_state > 13) {
    return 0;
  }
  if (sub_state == 13) {
    n.subState = 14;
    return 0;
  }
  if (sub_state % 2 == 1) {
    n.stepTime = n.stepTime + elapsed;
    if (n.stepTime >= kWait) {
      n.stepTime = 0;
      n.subState = sub_state + 1;
    }
    return 0;
  }
  // A node built short of memory has no list: the steps still pass.
  if (list != 0) {
    switch (sub_state) {
      case 0: {
        // The queue is replaced without stopping what plays.
        ObjectListRecord& r = *Translate<ObjectListRecord>(list);
        r.count = 0;
        r.current = 0;
        for (const char* name : action_constants::kListNames) {
          const u32 object =
              ObjectRegistry::FindTypedCached(action_constants::FixedNameId(name, action_constants::kListNameLength));
          ObjectList::Add(list, object, -1, 0, 0, 0, 0, 0);
        }
        ObjectList::Run(list);
        break;
      }
      case 2:
      case 10:
        ObjectList::Pause(list);
        break;
      case 4:
        ObjectList::Resume(list);
        break;
      case 6:
      case 12:
        ObjectList::Reset(list, 0);
        break;
      case 8:
        ObjectList::Run(list);
        break;
      default:
        break;
    }
  }
  if (sub_state == 0) {
    n.stepTime = 0;
  }
  n.subState = sub_state + 1;
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunObjectListSequence, ActionNode::RunObjectListSequence);
