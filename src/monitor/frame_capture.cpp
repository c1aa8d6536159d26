// First-frame capture: libvlc renders into a memory buffer instead of the
// window; every frame is offered to the host, and the first N are saved as
// image files (or handed over as snapshot frames when there is no file).
// The callbacks run on libvlc's video thread and read only the capture's
// record: they never call libvlc or the player, since a stop on the loop
// waits for this thread.
#include <QImage>
#include <QString>

#include "logging/log.h"
#include "logging/log_text.h"
#include "monitor/frame_capture.h"
#include "player/host_calls.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// Runs `call` with the host's handler unless the capture is closed.
template <typename Call>
void TellHostFromVideo(VLCCallbackContext& context, Call call) {
  if (context.setup.handler == nullptr) return;
  context.in_host.fetch_add(1);
  if (!context.closed.load()) {
    HostCallScope scope;
    call(*context.setup.handler);
  }
  context.in_host.fetch_sub(1);
}

// One frame rendered into the capture buffer, with the record's mutex held.
void OnCapturedFrame(VLCCallbackContext& context, const uint8_t* pixels) {
  const CaptureSetup& setup = context.setup;
  const char* uuid = setup.player_uuid.c_str();
  constexpr int32_t kRgba8888 = QImage::Format_RGBA8888;
  TellHostFromVideo(context, [&](IMPEngineEventHandler& handler) {
    handler.onVideoFrame(uuid, pixels, context.width, context.height, kRgba8888);
  });
  if (!setup.fetch_frames || context.taken >= setup.wanted) return;
  const uint32_t number = ++context.taken;
  if (!setup.path.empty() || !setup.pattern.empty()) {
    const QImage frame(pixels, context.width, context.height, QImage::Format_RGBA8888);
    const QString file_name = !setup.path.empty()
                                  ? QString::fromUtf8(setup.path.c_str())
                                  : QString::fromUtf8(setup.pattern.c_str()).arg(number);
    QORA_LOG_DEBUG() << "Snapshot image save, current position percentage: "
                     << context.reported_fraction.load()
                     << ", current pos: " << static_cast<quint64>(context.reported_position.load())
                     << ", player uuid: " << LogText(uuid);
    frame.save(file_name);
  } else {
    QORA_LOG_DEBUG() << "onSnapshotVideoFrame, current position percentage: "
                     << context.reported_fraction.load()
                     << ", current pos: " << static_cast<quint64>(context.reported_position.load())
                     << ", player uuid: " << LogText(uuid);
    TellHostFromVideo(context, [&](IMPEngineEventHandler& handler) {
      handler.onSnapshotVideoFrame(uuid, pixels, context.width, context.height, kRgba8888);
    });
  }
}

}  // namespace

void* FrameCaptureLock(void* opaque, void** planes) {
  auto* context = static_cast<VLCCallbackContext*>(opaque);
  context->mutex.lock();
  planes[0] = context->buffer.data();
  return nullptr;
}

void FrameCaptureUnlock(void* opaque, void* /*picture*/, void* const* planes) {
  auto* context = static_cast<VLCCallbackContext*>(opaque);
  OnCapturedFrame(*context, static_cast<const uint8_t*>(planes[0]));
  context->mutex.unlock();
}

void FrameCaptureDisplay(void* /*opaque*/, void* /*picture*/) {}

void VlcMediaPlayer::FetchFirstFrame() {
  QORA_ASSERT_ON_LOOP(loop_);
  if (video_width_ == 0 || video_height_ == 0) {
    QORA_LOG_CRITICAL() << "VlcMediaPlayer::FetchFirstFrame: invalid video size!";
    return;
  }
  if (media_player_ == nullptr) {
    QORA_LOG_CRITICAL() << "VlcMediaPlayer::FetchFirstFrame: player is null!";
    return;
  }
  // A video output libvlc already runs keeps the record it was given, so a
  // replaced record is kept until libvlc has stopped.
  if (frame_capture_ctx_) retired_capture_ctxs_.push_back(std::move(frame_capture_ctx_));
  CaptureSetup setup;
  setup.player_uuid = player_uuid_;
  setup.handler = event_handler_;
  setup.fetch_frames = open_param_.fetch_frames;
  setup.wanted = open_param_.fetched_frames_count;
  setup.path = first_frame_path_;
  setup.pattern = first_frame_pattern_;
  frame_capture_ctx_ = std::make_shared<VLCCallbackContext>(
      std::move(setup), static_cast<int32_t>(video_width_), static_cast<int32_t>(video_height_));
  libvlc_video_set_callbacks(media_player_, FrameCaptureLock, FrameCaptureUnlock,
                             FrameCaptureDisplay, frame_capture_ctx_.get());
  libvlc_video_set_format(media_player_, "RGBA", video_width_, video_height_,
                          video_width_ * 4);
}

void VlcMediaPlayer::CloseCapture() {
  QORA_ASSERT_ON_LOOP(loop_);
  std::vector<VLCCallbackContext*> records;
  if (frame_capture_ctx_) records.push_back(frame_capture_ctx_.get());
  for (const auto& retired : retired_capture_ctxs_) records.push_back(retired.get());
  for (VLCCallbackContext* record : records) record->closed.store(true);
  // A host handler on the video thread may be waiting for this loop.
  loop_.ServeUntil(
      [&] {
        for (VLCCallbackContext* record : records)
          if (record->in_host.load() != 0) return false;
        return true;
      },
      std::chrono::hours(1));
}

void VlcMediaPlayer::ReleaseVLCCallbackContext() {
  QORA_ASSERT_ON_LOOP(loop_);
  QORA_LOG_DEBUG() << "Player ReleaseVLCCallbackContext. player uuid: "
                   << LogText(player_uuid_);
  // Only called once libvlc has stopped the media player (or never started
  // it), so no callback can still reach a record.
  frame_capture_ctx_.reset();
  retired_capture_ctxs_.clear();
}

}  // namespace qora
