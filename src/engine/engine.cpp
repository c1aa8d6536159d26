#include "engine/engine.h"

#include "engine/api_log.h"
#include "logging/log.h"
#include "player/host_calls.h"

namespace qora {

// Players are not stopped first: dropping the table's share destroys each
// player, and destruction stops its playback, on the host's thread.
QORAEngineImpl::~QORAEngineImpl() {
  std::unordered_map<std::string, PlayerRef> players;
  std::vector<PlayerRef> retired;
  {
    std::lock_guard<std::mutex> lock(players_mutex_);
    players.swap(players_);
    retired.swap(retired_);
  }
  // Destroyed without the lock: a handler running meanwhile may call in.
  retired.clear();
  players.clear();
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
  retired.clear();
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
  player->Stop();
  // The player is destroyed here.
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
