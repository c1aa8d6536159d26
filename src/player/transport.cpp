// Starting, pausing, stepping and stopping playback; audio and rate.
// Playback is always started through the list player, so that its loop mode
// stays in charge of restarting the media; everything else acts on the media
// player itself.
#include <QThread>

#include "logging/log.h"
#include "logging/log_text.h"
#include "player/vlc_media_player.h"
#include "platform/platform.h"

namespace qora {

bool VlcMediaPlayer::Play(bool capture_first_frames, bool attach_window) {
  return OnLoop([&]() -> bool {
    if (media_player_ == nullptr) return false;
    // Given up on a stalled source, libvlc may still count as playing: its
    // input carries out the pause once the source lets it go. A play then
    // is queued behind that pause and the source is watched again.
    if (libvlc_media_player_is_playing(media_player_) == 1 && !read_failed_) return true;
    if (render_window_ == NativeWindow(0))
      QORA_LOG_INFO() << "render widget of media player is null!";
    if (attach_window) platform::SetMediaPlayerWindow(media_player_, render_window_);
    if (capture_first_frames) FetchFirstFrame();
    exact_frame_ = 0;
    // After libvlc's steps its play goes on from where its reader is, ahead
    // of the frame on screen (and drops the sound read meanwhile): an exact
    // seek to that frame follows the play (player/frame_step.cpp).
    const int32_t resume_at = ResumeFrame();
    QORA_LOG_DEBUG() << "media player play. player uuid: " << LogText(player_uuid_);
    play_pending_ = true;
    pause_pending_ = false;
    read_failed_ = false;  // tried again
    libvlc_media_list_player_play(list_player_);
    // A play after the watch gave the source up resumes the input, which
    // reports no Opening: the watch starts again here.
    WatchSource();
    if (resume_at > 0) ResumeAt(resume_at);
    return true;
  });
}

bool VlcMediaPlayer::PlayNextFrame() {
  return OnLoop([&]() -> bool {
    if (media_player_ == nullptr) return false;
    if (QueueStep()) return true;
    // Playing (libvlc's step pauses), or no exact frames: libvlc's own step.
    exact_frame_ = 0;
    stepped_ = true;
    libvlc_media_player_next_frame(media_player_);
    return true;
  });
}

void VlcMediaPlayer::Pause() {
  OnLoop([&] {
    if (media_player_ == nullptr) return;
    // A player about to play is paused too: libvlc reports Playing only once
    // its input has carried out the play, and a pause asked meanwhile must
    // not leave it playing. libvlc's pause request, unlike its toggle, is
    // queued behind that play and does nothing to a paused input.
    const libvlc_state_t state = libvlc_media_player_get_state(media_player_);
    if (state != libvlc_Playing && state != libvlc_Opening && state != libvlc_Buffering &&
        !play_pending_)
      return;
    exact_frame_ = 0;
    DropSteps(false);
    QORA_LOG_DEBUG() << "media player pause. player uuid : " << LogText(player_uuid_);
    pause_pending_ = true;
    libvlc_media_player_set_pause(media_player_, 1);
    QORA_LOG_DEBUG() << "media player paused, current position percentage: "
                     << GetPositionPercentage()
                     << ", player uuid : " << LogText(player_uuid_);
  });
}

void VlcMediaPlayer::Stop() {
  // On the loop itself nothing else can run it.
  if (loop_.IsCurrent()) {
    StopOnLoop();
    return;
  }
  RunAtTop([this] { StopOnLoop(); });
}

void VlcMediaPlayer::StopSoon() {
  auto task = std::make_shared<TopTask>();
  task->body = [this] { StopOnLoop(); };
  PostAtTop(task);
}

void VlcMediaPlayer::PostAtTop(const std::shared_ptr<TopTask>& task) {
  const bool posted = loop_.Post([this, task] {
    // Inside another task's wait: again once that task is done.
    if (loop_.Serving()) {
      loop_.PostAfter(std::chrono::milliseconds(1), [this, task] { PostAtTop(task); });
      return;
    }
    task->body();
    task->Finish();
  });
  if (!posted) task->Finish();
}

void VlcMediaPlayer::RunAtTop(std::function<void()> body) {
  auto task = std::make_shared<TopTask>();
  task->body = std::move(body);
  PostAtTop(task);
  std::unique_lock<std::mutex> lock(task->mutex);
  task->finished.wait(lock, [&] { return task->done; });
}

void VlcMediaPlayer::StopOnLoop() {
  QORA_ASSERT_ON_LOOP(loop_);
  const char* uuid = player_uuid_.c_str();
  QORA_LOG_DEBUG() << "VlcMediaPlayer::Stop. player uuid : " << LogText(uuid);
  QORA_LOG_INFO() << "-------------------- IMediaPlayer::" << "Stop"
                  << "\xEF\xBC\x9A" "current thread ID:"
                  << static_cast<const void*>(QThread::currentThreadId());
  if (media_player_ == nullptr) {
    libvlc_stopped_->store(true);
    return;
  }
  // libvlc's stop waits for its threads, where an event callback or a host
  // handler may be waiting for this loop.
  SetEventWaits(false);
  // From here on no picture reaches the host: none is told either.
  stopping_ = true;
  stopped_seen_ = false;
  // A capturing player's output has no window (libvlc's memory callbacks
  // ask for none), and one made while the stop is under way must not look
  // for a window of its own: on a desktop that is a stray window, without
  // one a display error on the terminal.
  if (!frame_capture_ctx_) platform::SetMediaPlayerWindow(media_player_, 0);
  CloseCapture();
  QORA_LOG_DEBUG() << "VlcMediaPlayer::Stop: stop! player uuid : " << LogText(uuid);
  libvlc_media_player_stop(media_player_);
  libvlc_stopped_->store(true);
  stopping_ = false;
  SetEventWaits(true);
  // What libvlc raised for the media before it stopped is not handled.
  ++session_;
  open_seek_pending_ = false;
  seeks_after_open_.clear();
  play_pending_ = false;
  pause_pending_ = false;
  exact_frame_ = 0;
  DropSteps(false);
  stepped_ = false;
  video_width_ = 0;
  video_height_ = 0;
  frame_interval_ = 0;
  first_frame_ts_ = -1;
  cur_frame_index_ = 0;
  ReleaseVLCCallbackContext();
  if (stopped_seen_) OnStopped();
}

bool VlcMediaPlayer::Mute(bool mute) {
  return OnLoop([&]() -> bool {
    if (media_player_ == nullptr) return false;
    libvlc_audio_set_mute(media_player_, mute ? 1 : 0);
    device_less_mute_ = mute;
    return true;
  });
}

bool VlcMediaPlayer::GetMute(bool* mute) {
  return OnLoop([&]() -> bool {
    if (media_player_ == nullptr) return false;
    if (no_device_output_) {
      *mute = device_less_mute_;
      return true;
    }
    const int state = libvlc_audio_get_mute(media_player_);
    if (state == -1) return false;
    *mute = state != 0;
    return true;
  });
}

int32_t VlcMediaPlayer::GetVolume() {
  return OnLoop([&]() -> int32_t {
    if (media_player_ == nullptr) return 0;
    if (no_device_output_) return device_less_volume_;
    return libvlc_audio_get_volume(media_player_);
  });
}

bool VlcMediaPlayer::SetVolume(int32_t volume) {
  return OnLoop([&]() -> bool {
    if (media_player_ == nullptr) return false;
    if (libvlc_audio_set_volume(media_player_, volume) == -1) return false;
    device_less_volume_ = volume;
    return true;
  });
}

float VlcMediaPlayer::GetRate() {
  return OnLoop([&]() -> float {
    if (media_player_ == nullptr) return 0.0f;
    return libvlc_media_player_get_rate(media_player_);
  });
}

bool VlcMediaPlayer::SetRate(float rate) {
  return OnLoop([&]() -> bool {
    if (media_player_ == nullptr) return false;
    return libvlc_media_player_set_rate(media_player_, rate) != -1;
  });
}

}  // namespace qora
