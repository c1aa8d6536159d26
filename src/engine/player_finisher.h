// Stopping and destroying players off the caller's thread. libvlc's stop
// waits for its reader, which may be blocked on a source that does not
// answer (a frozen server): no engine call may wait on that. The caller
// waits a bounded time; what is not done by then finishes on a thread of
// its own, with the player's handlers shut off.
#ifndef QORA_ENGINE_PLAYER_FINISHER_H
#define QORA_ENGINE_PLAYER_FINISHER_H

#include <chrono>
#include <memory>
#include <vector>

#include "player/media_player.h"

namespace qora {

// How long an engine call waits for players to finish.
constexpr std::chrono::milliseconds kFinishWait(kStopWaitMs);

enum class Finish {
  kStopThenDestroy,  // mediaStop's: Stopped is told, then the player goes
  kDestroy,          // the destruction alone (it stops without telling)
};

// Finishes each player on a thread of its own: stopped first when asked,
// then this share dropped (the player is destroyed once no other share is
// held). Returns when all are done; those whose libvlc stop has not
// returned within kFinishWait are left going, no longer call the host's
// handlers, and are logged. Never called from inside a handler.
//
// Such threads hold their player, and with it the share of the libvlc
// instance it counts, so the instance outlives them. At process exit the
// exit waits a little for them; one still blocked then is ended with the
// process.
void FinishPlayers(std::vector<std::shared_ptr<IMediaPlayer>> players, Finish how);

}  // namespace qora

#endif  // QORA_ENGINE_PLAYER_FINISHER_H
