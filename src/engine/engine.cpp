#include "engine/engine.h"

#include "engine/api_log.h"
#include "engine/player_finisher.h"
#include "logging/log.h"
#include "player/host_calls.h"

namespace qora {

// Players are not stopped first: dropping the table's share destroys each
// player, and destruction stops its playback; what libvlc does not finish
// within a bound goes on in the background.
QORAEngineImpl::~QORAEngineImpl() {
  std::vector<PlayerRef> players;
  {
    std::lock_guard<std::mutex> lock(players_mutex_);
    for (auto& entry : players_) players.push_back(std::move(entry.second));
    players_.clear();
    for (PlayerRef& player : retired_) players.push_back(std::move(player));
    retired_.clear();
  }
  // Without the lock: a handler running meanwhile may call in.
  FinishPlayers(std::move(players), Finish::kDestroy);
}

PlayerRef QORAEngineImpl::FindPlayer(const char* player_uuid) {
  DestroyRetired();
  if (player_uuid == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(players_mutex_);
  const auto found = players_.find(std::string(player_uuid));
  return found == players_.end() ? nullptr : found->second;
}

bool QORAEngineImpl::InsertPlayer(const char* player_uuid,
                                  const PlayerRef& player) {
  if (player_uuid == nullptr || !player) return false;
  std::lock_guard<std::mutex> lock(players_mutex_);
  return players_.emplace(std::string(player_uuid), player).second;
}

PlayerRef QORAEngineImpl::TakePlayer(const char* player_uuid) {
  if (player_uuid == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(players_mutex_);
  const auto found = players_.find(std::string(player_uuid));
  if (found == players_.end()) return nullptr;
  PlayerRef player = std::move(found->second);
  players_.erase(found);
  return player;
}

void QORAEngineImpl::DestroyRetired() {
  if (HostCallScope::Inside()) return;
  std::vector<PlayerRef> retired;
  {
    std::lock_guard<std::mutex> lock(players_mutex_);
    if (retired_.empty()) return;
    retired.swap(retired_);
  }
  FinishPlayers(std::move(retired), Finish::kDestroy);
}

ErrorCode QORAEngineImpl::mediaStop(const char* player_uuid) {
  LogApiInfo("mediaStop");
  DestroyRetired();
  PlayerRef player = TakePlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  // Inside a handler the stop cannot wait: the handler may run on the
  // player's loop, or on libvlc's video thread, which the stop waits for.
  // It is carried out right after the handler returns.
  if (HostCallScope::Inside()) {
    player->StopSoon();
    std::lock_guard<std::mutex> lock(players_mutex_);
    retired_.push_back(std::move(player));
    return kOk;
  }
  // The player is destroyed there too, unless a running operation still
  // holds it.
  FinishPlayers({std::move(player)}, Finish::kStopThenDestroy);
  return kOk;
}

}  // namespace qora

extern "C" {

QORA_SDK_API qora::IMPEngine* createQORAEngine() {
  return new qora::QORAEngineImpl();
}

QORA_SDK_API void destroyQORAEngine(qora::IMPEngine** engine) {
  if (engine == nullptr || *engine == nullptr) return;
  // The handler returns into the engine, and maybe into one of its players.
  if (qora::HostCallScope::Inside()) {
    QORA_LOG_CRITICAL() << "destroyQORAEngine: called from inside a handler of the engine's "
                           "host; refused, the engine is left as it was.";
    return;
  }
  delete *engine;
  *engine = nullptr;
}

}  // extern "C"
