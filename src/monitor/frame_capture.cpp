// First-frame capture: libvlc renders into a memory buffer instead of the
// window; every frame is offered to the host, and the first N are saved as
// image files (or handed over as snapshot frames when there is no file).
// The callbacks run on libvlc's video threads and read only the capture's
// record: they never call libvlc or the player, since a stop on the loop
// waits for those threads. Saving happens on the record's saver thread.
#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "logging/log.h"
#include "logging/log_text.h"
#include "monitor/frame_capture.h"
#include "monitor/stamp_channel.h"
#include "player/host_calls.h"
#include "player/vlc_instance.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// How much larger than the picture libvlc's decoders make their buffers:
// libavcodec aligns heights to 32 lines and adds 2 for H.264.
constexpr uint32_t kAlignmentSlack = 64;
// How long the frames taken are given to reach their files once the video
// has stopped; what is left then is dropped with a log line each.
constexpr std::chrono::seconds kSaveBound(20);

bool Within(FrameSize candidate, FrameSize given) {
  return candidate.width > 0 && candidate.height > 0 && candidate.width <= given.width &&
         candidate.height <= given.height;
}

bool Pads(FrameSize candidate, FrameSize given) {
  return Within(candidate, given) && given.width - candidate.width < kAlignmentSlack &&
         given.height - candidate.height < kAlignmentSlack;
}

// libvlc turns the picture upright before a memory output: orientations from
// left-top on swap width and height.
FrameSize Upright(uint32_t width, uint32_t height, int32_t orientation) {
  return orientation >= libvlc_video_orient_left_top ? FrameSize{height, width}
                                                     : FrameSize{width, height};
}

// Runs `call` with the host's handler unless the capture is closed.
template <typename Call>
void TellHostFromVideo(VLCCallbackContext& context, Call call) {
  if (context.setup.handler == nullptr) return;
  HostGate* gate = context.setup.host_gate.get();
  if (gate != nullptr && !gate->Enter()) return;
  context.in_host.fetch_add(1);
  if (!context.closed.load()) {
    HostCallScope scope;
    call(*context.setup.handler);
  }
  context.in_host.fetch_sub(1);
  if (gate != nullptr) gate->Leave();
}

void TakeFrame(VLCCallbackContext& context, const uint8_t* pixels, uint32_t number);

// One frame rendered into the capture buffer, with the record's mutex held.
void OnCapturedFrame(VLCCallbackContext& context, const uint8_t* pixels) {
  const CaptureSetup& setup = context.setup;
  const char* uuid = setup.player_uuid.c_str();
  const int32_t width = context.width;
  const int32_t height = context.height;
  constexpr int32_t kRgba8888 = QImage::Format_RGBA8888;
  // Taken before the host sees it: a frame the host was shown as one of the
  // first N is saved even when a stop follows at once. A picture libvlc
  // renders again while it waits for the next one is not a new frame.
  // The module's filter stamps every rendering, a picture rendered again
  // with its own stamp. Pictures of a decoder the module does not wrap
  // carry none: until a stamp has come, every frame counts.
  const bool fresh = context.stamp_seen.exchange(false);
  const int64_t stamp = context.latest_stamp.load();
  const bool repeated = context.stamps_came && (!fresh || stamp == context.rendered_stamp);
  if (fresh) {
    context.stamps_came = true;
    context.rendered_stamp = stamp;
  }
  if (context.stamps_came && context.rendered_stamp < setup.skip_below) return;
  const bool take = setup.TakesFrames() && context.taken < setup.wanted && !repeated &&
                    !context.closed.load();
  if (take) TakeFrame(context, pixels, ++context.taken);
  TellHostFromVideo(context, [&](IMPEngineEventHandler& handler) {
    handler.onVideoFrame(uuid, pixels, width, height, kRgba8888);
  });
}

// Saves the frame, or hands it over, as the `number`th of the capture.
void TakeFrame(VLCCallbackContext& context, const uint8_t* pixels, uint32_t number) {
  const CaptureSetup& setup = context.setup;
  const char* uuid = setup.player_uuid.c_str();
  const int32_t width = context.width;
  const int32_t height = context.height;
  constexpr int32_t kRgba8888 = QImage::Format_RGBA8888;
  context.progress->Taken();
  if (context.saver) {
    SavedFrame frame;
    frame.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    frame.width = width;
    frame.height = height;
    frame.number = number;
    frame.file_name = !setup.path.empty()
                          ? setup.path
                          : QString::fromUtf8(setup.pattern.c_str()).arg(number).toStdString();
    QORA_LOG_DEBUG() << "Snapshot image save, current position percentage: "
                     << context.reported_fraction.load()
                     << ", current pos: " << static_cast<quint64>(context.reported_position.load())
                     << ", player uuid: " << LogText(uuid);
    // Waits while the saver is behind: the video output then waits too.
    context.saver->Queue(std::move(frame));
  } else {
    QORA_LOG_DEBUG() << "onSnapshotVideoFrame, current position percentage: "
                     << context.reported_fraction.load()
                     << ", current pos: " << static_cast<quint64>(context.reported_position.load())
                     << ", player uuid: " << LogText(uuid);
    TellHostFromVideo(context, [&](IMPEngineEventHandler& handler) {
      handler.onSnapshotVideoFrame(uuid, pixels, width, height, kRgba8888);
    });
    context.progress->Done();
  }
}

}  // namespace

void CaptureProgress::Taken() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++taken_;
  changed_.notify_all();
}

void CaptureProgress::Done() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  changed_.notify_all();
}

bool CaptureProgress::Wait(std::chrono::steady_clock::time_point taken_by,
                           std::chrono::milliseconds done_within) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_until(lock, taken_by, [&] { return taken_ >= wanted_; });
  changed_.wait_for(lock, done_within, [&] { return done_ >= taken_; });
  return done_ >= wanted_;
}

FrameSize ChooseCaptureSize(FrameSize given, FrameSize told, FrameSize hint) {
  if (Within(told, given)) return told;
  if (Pads(hint, given)) return hint;
  return given;
}

VLCCallbackContext::VLCCallbackContext(CaptureSetup capture_setup)
    : setup(std::move(capture_setup)),
      progress(std::make_shared<CaptureProgress>(setup.TakesFrames() ? setup.wanted : 0)),
      saver(setup.SavesFiles()
                ? std::make_unique<FrameSaver>(setup.player_uuid,
                                               [progress = progress] { progress->Done(); })
                : nullptr) {}

unsigned FrameCaptureSetup(void** opaque, char* chroma, unsigned* width, unsigned* height,
                           unsigned* pitches, unsigned* lines) {
  auto* context = static_cast<VLCCallbackContext*>(*opaque);
  std::lock_guard<std::mutex> lock(context->mutex);
  const FrameSize given{*width, *height};
  FrameSize told;
  if (context->told_by != nullptr) {
    const ToldPicture picture = PictureSizeTold(context->told_by);
    told = Upright(picture.width, picture.height, picture.orientation);
  }
  const FrameSize hint{context->hint_width.load(), context->hint_height.load()};
  const FrameSize size = ChooseCaptureSize(given, told, hint);
  QORA_LOG_DEBUG() << "FrameCaptureSetup: offered" << chroma << given.width << "x" << given.height
                   << ", told" << told.width << "x" << told.height << ", capturing" << size.width
                   << "x" << size.height
                   << ", player uuid:" << LogText(context->setup.player_uuid.c_str());
  std::memcpy(chroma, "RGBA", 4);
  *width = size.width;
  *height = size.height;
  pitches[0] = size.width * 4;
  lines[0] = size.height;
  context->buffer.assign(static_cast<size_t>(size.width) * size.height * 4, 0);
  context->width = static_cast<int32_t>(size.width);
  context->height = static_cast<int32_t>(size.height);
  return 1;
}

void FrameCaptureCleanup(void* /*opaque*/) {}

void FrameCaptureStamp(void* opaque, int64_t timestamp) {
  auto* context = static_cast<VLCCallbackContext*>(opaque);
  context->latest_stamp.store(timestamp);
  context->stamp_seen.store(true);
  if (context->forward_stamp != nullptr) OnDirectStamp(context->forward_stamp, timestamp);
}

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
  setup.host_gate = host_gate_;
  setup.fetch_frames = open_param_.fetch_frames;
  setup.wanted = open_param_.fetched_frames_count;
  setup.path = first_frame_path_;
  setup.pattern = first_frame_pattern_;
  if (SharedVlcInstance().frame_stamps && seek_on_play_ && open_param_.valid &&
      open_param_.from_position > 0)
    setup.skip_below = StampOf(open_param_.from_position);
  frame_capture_ctx_ = std::make_shared<VLCCallbackContext>(std::move(setup));
  NoteCaptureSize();
  if (frame_capture_ctx_->setup.TakesFrames()) {
    KeepLatePictures(media_player_);
    // The frame-stamp module's filter sees each new picture just before the
    // video output renders it, and not the pictures rendered again.
    if (SharedVlcInstance().frame_stamps) {
      frame_capture_ctx_->forward_stamp = this;
      TapStamps(media_player_, frame_capture_ctx_.get());
    }
  }
  if (SharedVlcInstance().frame_stamps) frame_capture_ctx_->told_by = media_player_;
  libvlc_video_set_callbacks(media_player_, FrameCaptureLock, FrameCaptureUnlock,
                             FrameCaptureDisplay, frame_capture_ctx_.get());
  // The size is the video output's to tell, when it is made and again when
  // the stream's size changes.
  libvlc_video_set_format_callbacks(media_player_, FrameCaptureSetup, FrameCaptureCleanup);
}

void VlcMediaPlayer::NoteCaptureSize() {
  QORA_ASSERT_ON_LOOP(loop_);
  if (!frame_capture_ctx_) return;
  const FrameSize hint = Upright(video_width_, video_height_, video_orientation_);
  frame_capture_ctx_->hint_width.store(hint.width);
  frame_capture_ctx_->hint_height.store(hint.height);
}

int64_t VlcMediaPlayer::StampOf(uint64_t position_ms) const {
  return stream_start_us_ + static_cast<int64_t>(position_ms) * 1000;
}

bool VlcMediaPlayer::CapturesFrames() const {
  return frame_capture_ctx_ && frame_capture_ctx_->setup.TakesFrames();
}

void VlcMediaPlayer::SeekForCapture(uint64_t position_ms) {
  QORA_ASSERT_ON_LOOP(loop_);
  if (media_player_ == nullptr) return;
  exact_frame_ = 0;
  DropSteps(true);
  // With the frame-stamp module the decoder drops every picture stamped
  // before the position, whatever libvlc's seek shows first.
  if (SharedVlcInstance().frame_stamps) {
    AimFrameSeek(media_player_, StampOf(position_ms), std::numeric_limits<int64_t>::max(), false);
  } else {
    ClearFrameSeek(media_player_);
  }
  // libvlc shows the frame a seek's time falls in, but one frame early for
  // a time at a frame's first instant: the seek is made a quarter frame into
  // the first frame at or after the position, when the frame rate is known.
  // With the module the seek ends libvlc's preroll before the position
  // itself, by the media's seek lead earlier still, as an exact frame seek
  // does (player/frame_seek.cpp), and the decoder drops what comes before
  // it. Not before the frame grid's next start: the grid of the media's
  // time is offset where the video starts late (Matroska remuxes, by the
  // sound's encoder delay), and a preroll ending after the first picture at
  // the position dropped that picture, which the decoder had already taken
  // as the frame sought, holding back every later one: nothing came.
  double seek_ms = static_cast<double>(position_ms);
  for (uint32_t i = 0; i < track_count_; ++i) {
    const libvlc_media_track_t* track = tracks_[i];
    if (track == nullptr || track->i_type != libvlc_track_video || track->video == nullptr ||
        track->video->i_frame_rate_num == 0 || track->video->i_frame_rate_den == 0)
      continue;
    const double interval_ms =
        1000.0 * track->video->i_frame_rate_den / track->video->i_frame_rate_num;
    const double start_ms =
        std::ceil(static_cast<double>(position_ms) / interval_ms - 1e-6) * interval_ms;
    // Stamps count from the video's first picture, libvlc's times from the
    // media's start, which can be earlier (sound first).
    seek_ms = SharedVlcInstance().frame_stamps
                  ? std::max(0.0, VideoStartInLengthMs() + static_cast<double>(position_ms) -
                                      SeekLeadUs(media_player_) / 1000.0 - interval_ms / 8)
                  : start_ms + interval_ms / 4;
  }
  // A seek by time tells the position from the calling thread through
  // libvlc's event manager, which the input holds while it waits for this
  // Playing to be handled: by fraction it is told from the input.
  const uint64_t length_ms = GetDuration();
  if (length_ms > 0) {
    libvlc_media_player_set_position(media_player_,
                                     static_cast<float>(seek_ms / static_cast<double>(length_ms)));
  } else {
    const uint64_t session = session_.load();
    loop_.Post([this, seek_ms, session] {
      if (session == session_.load() && media_player_ != nullptr)
        libvlc_media_player_set_time(media_player_, std::llround(seek_ms));
    });
  }
  QORA_LOG_DEBUG() << "VlcMediaPlayer::SeekForCapture:" << static_cast<quint64>(position_ms)
                   << "ms, seek at" << seek_ms << "ms, player uuid : " << LogText(player_uuid_);
}

std::shared_ptr<CaptureProgress> VlcMediaPlayer::GetCaptureProgress() {
  return OnLoop([&]() -> std::shared_ptr<CaptureProgress> {
    return frame_capture_ctx_ ? frame_capture_ctx_->progress : nullptr;
  });
}

void VlcMediaPlayer::CloseCapture() {
  QORA_ASSERT_ON_LOOP(loop_);
  std::vector<VLCCallbackContext*> records;
  if (frame_capture_ctx_) records.push_back(frame_capture_ctx_.get());
  for (const auto& retired : retired_capture_ctxs_) records.push_back(retired.get());
  for (VLCCallbackContext* record : records) {
    record->closed.store(true);
    // A video thread waiting for room in the saver's queue goes on: libvlc's
    // stop waits for it.
    if (record->saver) record->saver->Close();
  }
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
  // it), so no callback can still reach a record. The frames taken are
  // written before the stop returns, within a bound.
  if (frame_capture_ctx_ && frame_capture_ctx_->saver) frame_capture_ctx_->saver->Finish(kSaveBound);
  for (const auto& retired : retired_capture_ctxs_)
    if (retired->saver) retired->saver->Finish(kSaveBound);
  frame_capture_ctx_.reset();
  retired_capture_ctxs_.clear();
}

}  // namespace qora
