/*
 * Supplies the per-frame platform-task poll as an empty function that returns at once.
 */
#include "port/game/script/state/platform_tasks.h"

void PollPlatformTasks() {}
