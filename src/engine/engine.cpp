#include "engine/engine.h"

#include "engine/api_log.h"

namespace qora {

// Players are not stopped first: dropping the table's share destroys each
// player, and destruction stops its playback. Their pending workers are
// called off first, so every player is destroyed here, on the host's thread.
QORAEngineImpl::~QORAEngineImpl() {
  for (auto& entry : players_) entry.second->Workers().Close();
  players_.clear();
}

PlayerRef QORAEngineImpl::FindPlayer(const char* player_uuid) const {
  if (player_uuid == nullptr) return nullptr;
  const auto found = players_.find(std::string(player_uuid));
  return found == players_.end() ? nullptr : found->second;
}

void QORAEngineImpl::InsertPlayer(const char* player_uuid,
                                  const PlayerRef& player) {
  if (player_uuid == nullptr || !player) return;
  players_.emplace(std::string(player_uuid), player);
}

void QORAEngineImpl::ErasePlayer(const char* player_uuid) {
  if (player_uuid == nullptr) return;
  const auto found = players_.find(std::string(player_uuid));
  if (found == players_.end()) return;
  found->second->Workers().Close();
  players_.erase(found);
}

ErrorCode QORAEngineImpl::mediaStop(const char* player_uuid) {
  LogApiInfo("mediaStop");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  player->Stop();
  ErasePlayer(player_uuid);
  // The player is destroyed here, its workers having let go.
  return kOk;
}

}  // namespace qora

extern "C" {

QORA_SDK_API qora::IMPEngine* createQORAEngine() {
  return new qora::QORAEngineImpl();
}

QORA_SDK_API void destroyQORAEngine(qora::IMPEngine** engine) {
  if (engine == nullptr || *engine == nullptr) return;
  delete *engine;
  *engine = nullptr;
}

}  // extern "C"
