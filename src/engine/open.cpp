// Opening players on a canvas, and giving a registered player another
// window.
#include "engine/api_log.h"
#include "engine/engine.h"
#include "logging/log_text.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// Makes a null canvas and a canvas with a null window the same case for the open operations.
NativeWindow CanvasWindow(const VideoCanvas* canvas) {
  return canvas != nullptr ? canvas->window : NativeWindow(0);
}

// The null test has to come first, as it keeps the second one from reading through a null pointer.
bool IsEmptyText(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

// Here a window is required, while the open operations go on without one. The player is looked up
// first, so an unknown name with a null canvas gives kPlayerNotFound.
ErrorCode QORAEngineImpl::setupLocalVideoCanvas(const char* player_uuid,
                                                const VideoCanvas* canvas) {
  LogApiInfo("setupLocalVideoCanvas");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  if (canvas == nullptr || canvas->window == NativeWindow(0))
    return kInvalidParam;
  player->SetRenderWindow(canvas->window);
  return kOk;
}

ErrorCode QORAEngineImpl::openMediaFileWithCanvas(const char* player_uuid,
                                                  const VideoCanvas* canvas,
                                                  OpenMode open_mode,
                                                  OpenParam open_param) {
  LogApiInfo("openMediaFileWithCanvas");
  if (IsEmptyText(player_uuid)) return kInvalidParam;
  const NativeWindow window = CanvasWindow(canvas);
  // A missing window is only noted in the log; the player is still made and opened.
  if (window == NativeWindow(0)) {
    QORA_LOG_INFO() << "QORAEngineImpl::openMediaFileWithCanvas: canvas or "
                       "window of canvas is null! player_uuid: "
                    << LogText(player_uuid);
  }
  PlayerRef player = MakePlayer(player_uuid, window, open_param.filter_events);
  // Capturing by reference is enough, because OpenRegistered runs the function before it returns
  // and keeps no copy.
  return OpenRegistered(player_uuid, player,
                        [&] { return player->OpenFile(open_mode, open_param); });
}

ErrorCode QORAEngineImpl::openMediaURLWithCanvas(const char* player_uuid,
                                                 const char* url,
                                                 const VideoCanvas* canvas,
                                                 OpenMode open_mode,
                                                 const OpenParam* open_param) {
  return OpenUrl(player_uuid, url, canvas, open_mode, open_param, true);
}

ErrorCode QORAEngineImpl::OpenUrl(const char* player_uuid, const char* url,
                                  const VideoCanvas* canvas, OpenMode open_mode,
                                  const OpenParam* open_param, bool with_sound) {
  LogApiInfo("openMediaURLWithCanvas");
  if (IsEmptyText(player_uuid)) return kInvalidParam;
  // The record is required: refused rather than read through a null.
  if (open_param == nullptr) {
    QORA_LOG_CRITICAL() << "QORAEngineImpl::openMediaURLWithCanvas: "
                           "open_param is null! player_uuid: "
                        << LogText(player_uuid);
    return kInvalidParam;
  }
  PlayerRef player = MakePlayer(player_uuid, CanvasWindow(canvas), open_param->filter_events,
                                with_sound);
  return OpenRegistered(player_uuid, player,
                        [&] { return player->OpenURL(url, open_mode, open_param); });
}

// Registered before it opens, so that a handler called during the open finds
// the player by its name; taken out again when the open fails. A player that
// did not get into the table (its name in use) is destroyed here.
ErrorCode QORAEngineImpl::OpenRegistered(const char* player_uuid, const PlayerRef& player,
                                         const std::function<bool()>& open) {
  const bool registered = InsertPlayer(player_uuid, player);
  // Runs without players_mutex_ being held by this method, since a handler called meanwhile may
  // need the player table.
  if (open()) return kOk;
  if (registered) {
    std::lock_guard<std::mutex> lock(players_mutex_);
    const auto found = players_.find(std::string(player_uuid));
    // The name alone isn't enough: while the open ran, the entry may have been removed and the
    // name given to another player, which must stay registered.
    if (found != players_.end() && found->second == player) players_.erase(found);
  }
  return kPlayerNotFound;
}

PlayerRef QORAEngineImpl::MakePlayer(const char* player_uuid, NativeWindow window,
                                     bool filter_events, bool with_sound) {
  IMPEngineEventHandler* handler = host_handler_.load();
  if (FindPlayer(player_uuid)) {
    QORA_LOG_WARNING() << "QORAEngineImpl::MakePlayer: player_uuid is in use, the player "
                          "already registered under it is kept. player_uuid:"
                       << LogText(player_uuid);
    handler = nullptr;
  }
  return std::make_shared<VlcMediaPlayer>(
      player_uuid, window, handler, filter_events,
      with_sound ? VlcMediaPlayer::Sound::kPlayed : VlcMediaPlayer::Sound::kNone);
}

}  // namespace qora
