#pragma once

// The matchmaking run of orv-net-node: the online state block as the game
// starts it, a search-or-host task that hosts or joins, the session's
// state machine, the statistics exchange, a voice stream and a keyed
// reliable stream, then the block's shutdown; what the node saw goes to a
// report file of key=value lines.

namespace net_node {

// argv[1] is "--matchmake". Answers the exit status: 0 when the node's run
// reached everything it aimed at, 1 when not, 2 for bad flags.
int RunMatchmake(int argc, char** argv);

}  // namespace net_node
