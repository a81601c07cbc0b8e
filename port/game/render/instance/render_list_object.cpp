/*
 * Builds the object in two stages, base class table and empty links first, then its own class
 * table, which is the one that stays.
 */
#include "port/game/render/instance/render_list_object.h"

#include "kit/system/call_log.h"
#include "port/game/render/instance/camera.h"

// guest 0x82407D38
u32 RenderListObject::Construct(u32 object) {
  tol::system::CallLog::Record("RenderListObject::Construct");
  CameraBase& c = *Translate<CameraBase>(object);
  c.classTable = kCameraBaseClassTable;
  c.next = 0;
  c.previous = 0;
  c.classTable = kRenderListObjectClassTable;
  return object;
}
GUEST_FUNCTION(0x82407D38, RenderListObject::Construct);
