// First-frame capture: libvlc renders into a memory buffer instead of the
// window; every frame is offered to the host, and the first N are saved as
// image files (or handed over as snapshot frames when there is no file).
#include <QImage>
#include <QString>

#include <atomic>

#include "logging/log.h"
#include "logging/log_text.h"
#include "monitor/frame_capture.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// Numbers the saved frames and counts them against N; shared by every
// player of the process.
std::atomic<int32_t>& FirstFrameCounter() {
  static std::atomic<int32_t> counter{1};
  return counter;
}

void* FrameCaptureLock(void* opaque, void** planes) {
  auto* context = static_cast<VLCCallbackContext*>(opaque);
  context->mutex.lock();
  planes[0] = context->buffer.data();
  return nullptr;
}

void FrameCaptureUnlock(void* opaque, void* /*picture*/, void* const* planes) {
  auto* context = static_cast<VLCCallbackContext*>(opaque);
  if (context->player != nullptr)
    context->player->OnCapturedFrame(static_cast<const uint8_t*>(planes[0]),
                                     context->width, context->height);
  context->mutex.unlock();
}

void FrameCaptureDisplay(void* /*opaque*/, void* /*picture*/) {}

}  // namespace

void VlcMediaPlayer::FetchFirstFrame() {
  if (video_width_ == 0 || video_height_ == 0) {
    QORA_LOG_CRITICAL() << "VlcMediaPlayer::FetchFirstFrame: invalid video size!";
    return;
  }
  if (media_player_ == nullptr) {
    QORA_LOG_CRITICAL() << "VlcMediaPlayer::FetchFirstFrame: player is null!";
    return;
  }
  // A video output libvlc already runs keeps the context it was given, so a
  // replaced context is kept until libvlc has stopped.
  if (frame_capture_ctx_ != nullptr) {
    retired_capture_ctxs_.emplace_back(frame_capture_ctx_);
    frame_capture_ctx_ = nullptr;
  }
  auto* context = new VLCCallbackContext();
  context->buffer.assign(static_cast<size_t>(video_width_) * video_height_ * 4, 0);
  context->width = static_cast<int32_t>(video_width_);
  context->height = static_cast<int32_t>(video_height_);
  context->player = this;
  frame_capture_ctx_ = context;
  libvlc_video_set_callbacks(media_player_, FrameCaptureLock, FrameCaptureUnlock,
                             FrameCaptureDisplay, context);
  libvlc_video_set_format(media_player_, "RGBA", video_width_, video_height_,
                          video_width_ * 4);
}

// Runs on libvlc's video thread with the context's mutex held. Asks libvlc
// nothing: a stop on another thread holds the player's lock while it waits
// for this thread, so a getter here would never return.
void VlcMediaPlayer::OnCapturedFrame(const uint8_t* pixels, int32_t width,
                                     int32_t height) {
  const char* uuid = player_uuid_.c_str();
  constexpr int32_t kRgba8888 = QImage::Format_RGBA8888;
  if (event_handler_ != nullptr)
    event_handler_->onVideoFrame(uuid, pixels, width, height, kRgba8888);
  const uint32_t wanted = open_param_.fetched_frames_count;
  if (!open_param_.fetch_frames || wanted == 0) return;

  std::atomic<int32_t>& counter = FirstFrameCounter();
  if (!first_frame_path_.empty() || !first_frame_pattern_.empty()) {
    const QImage frame(pixels, width, height, QImage::Format_RGBA8888);
    const QString file_name =
        !first_frame_path_.empty()
            ? QString::fromUtf8(first_frame_path_.c_str())
            : QString::fromUtf8(first_frame_pattern_.c_str()).arg(counter.load());
    QORA_LOG_DEBUG() << "Snapshot image save, current position percentage: "
                     << reported_fraction_.load()
                     << ", current pos: " << static_cast<quint64>(reported_position_.load())
                     << ", player uuid: " << LogText(uuid);
    frame.save(file_name);
  } else if (event_handler_ != nullptr) {
    QORA_LOG_DEBUG() << "onSnapshotVideoFrame, current position percentage: "
                     << reported_fraction_.load()
                     << ", current pos: " << static_cast<quint64>(reported_position_.load())
                     << ", player uuid: " << LogText(uuid);
    event_handler_->onSnapshotVideoFrame(uuid, pixels, width, height, kRgba8888);
  }
  if (static_cast<uint32_t>(++counter) > wanted) {
    open_param_.fetch_frames = false;
    counter = 1;
  }
}

void VlcMediaPlayer::ReleaseVLCCallbackContext() {
  QORA_LOG_DEBUG() << "Player ReleaseVLCCallbackContext. player uuid: "
                   << LogText(player_uuid_);
  delete frame_capture_ctx_;
  frame_capture_ctx_ = nullptr;
  // Only called once libvlc has stopped the media player (or never started
  // it), so no callback can still reach a retired context.
  retired_capture_ctxs_.clear();
}

}  // namespace qora
