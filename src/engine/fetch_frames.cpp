// Still frames from any position of a media, through a hidden, muted player
// that captures its first decoded frames and saves them.
#include <QByteArray>
#include <QUuid>

#include <chrono>
#include <string>
#include <thread>

#include "engine/api_log.h"
#include "engine/engine.h"
#include "logging/log_text.h"

namespace qora {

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

  const ErrorCode result = openMediaURLWithCanvas(name.c_str(), url, nullptr,
                                                  kOpenPlay, &open_param);
  if (result == kOk) {
    // Frames not captured within this second are not captured.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    if (stop_after_fetch) mediaStop(name.c_str());
  }
  return result;
}

}  // namespace qora
