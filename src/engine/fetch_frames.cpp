// Still frames from any position of a media, through a hidden player
// without sound that captures the frames from the position and saves them.
// The fetch returns once they are saved, or when they have not come within a
// second.
#include <QByteArray>
#include <QUuid>

#include <chrono>
#include <string>
#include <thread>

#include "engine/api_log.h"
#include "engine/engine.h"
#include "logging/log_text.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// How long the frames asked for may take to come.
constexpr std::chrono::milliseconds kFetchWait(1000);
// How long the frames taken may take to reach their files.
constexpr std::chrono::milliseconds kSaveWait(20000);

}  // namespace

ErrorCode QORAEngineImpl::fetchVideoFrames(
    const char* url, uint64_t position_ms, uint32_t fetched_frames_count,
    const char* fetched_frames_file_full_path,
    const char* fetched_frames_file_full_path_format, const char* player_uuid,
    bool stop_after_fetch) {
  LogApiInfo("fetchVideoFrames");
  const auto empty = [](const char* text) {
    return text == nullptr || *text == '\0';
  };
  if (empty(url)) {
    QORA_LOG_CRITICAL() << "QORAEngineImpl::fetchVideoFrames: url is null!";
    return kInvalidParam;
  }
  // Not an error: the frames then reach the host as pixels instead of files.
  if (empty(fetched_frames_file_full_path) &&
      empty(fetched_frames_file_full_path_format)) {
    QORA_LOG_CRITICAL()
        << "QORAEngineImpl::fetchVideoFrames: fetched_frames_file_full_path "
           "or fetched_frames_file_full_path_format is null!";
  }
  QORA_LOG_INFO() << "QORAEngineImpl::fetchVideoFrames: url: " << LogText(url)
                  << ", position_ms: " << static_cast<quint64>(position_ms)
                  << ", fetched_frames_count: " << fetched_frames_count;

  // The host's own player under that name is not this fetch's to stop.
  if (!empty(player_uuid) && FindPlayer(player_uuid)) {
    QORA_LOG_CRITICAL() << "QORAEngineImpl::fetchVideoFrames: player_uuid is in use, refused! "
                           "player_uuid:"
                        << LogText(player_uuid);
    return kInvalidParam;
  }
  const std::string name =
      !empty(player_uuid)
          ? std::string(player_uuid)
          : QUuid::createUuid().toString().toUtf8().toStdString();

  OpenParam open_param{};
  open_param.valid = true;
  open_param.from_position = position_ms;
  open_param.fetch_frames = true;
  open_param.fetched_frames_count = fetched_frames_count;
  open_param.fetched_frames_file_full_path = fetched_frames_file_full_path;
  open_param.fetched_frames_file_full_path_format =
      fetched_frames_file_full_path_format;
  open_param.mute = true;
  open_param.filter_events = true;

  // Muted for its whole life, the player needs no sound: none is decoded
  // and no audio output is opened (on a machine without a sound device
  // that output would only fail, again and again).
  const ErrorCode result =
      OpenUrl(name.c_str(), url, nullptr, kOpenPlay, &open_param, /*with_sound=*/false);
  if (result != kOk) return result;
  // Frames not taken within this second are not captured; those taken
  // are saved before the fetch returns (within a bound, as at a stop).
  const auto taken_by = std::chrono::steady_clock::now() + kFetchWait;
  const auto player = std::dynamic_pointer_cast<VlcMediaPlayer>(FindPlayer(name.c_str()));
  const std::shared_ptr<CaptureProgress> progress =
      player ? player->GetCaptureProgress() : nullptr;
  bool all_done = false;
  if (progress) {
    all_done = progress->Wait(taken_by, kSaveWait);
  } else {
    std::this_thread::sleep_until(taken_by);
  }
  if (stop_after_fetch) mediaStop(name.c_str());
  // The player took frames until the stop, and the stop saved them: what
  // was saved is known only now (a loaded machine saves the last ones
  // after the wait above ran out).
  if (stop_after_fetch && progress && !all_done)
    all_done = progress->Wait(std::chrono::steady_clock::now(), std::chrono::milliseconds(0));
  // A fetch that wrote fewer frames than asked did not do what it was asked.
  // Without the stop the player goes on taking them: not known yet.
  if (stop_after_fetch && fetched_frames_count > 0 && !all_done) {
    QORA_LOG_CRITICAL() << "QORAEngineImpl::fetchVideoFrames: fewer frames than"
                        << fetched_frames_count << "were saved within"
                        << static_cast<int>(kFetchWait.count()) << "ms! url:" << LogText(url)
                        << ", position_ms:" << static_cast<quint64>(position_ms);
    return kPlayerNotFound;
  }
  return kOk;
}

}  // namespace qora
