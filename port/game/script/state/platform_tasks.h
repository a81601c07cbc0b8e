#pragma once

// One poll of every pending asynchronous platform task, once per frame. The
// least form: no task objects exist yet, so none is pending.

void PollPlatformTasks();
