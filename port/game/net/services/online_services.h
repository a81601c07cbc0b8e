#pragma once

// The online services' per-frame update: the polling of their asynchronous
// requests. The least form: there are no online services yet, so there is
// nothing to poll.

struct OnlineServices {
  static void Update();
};
