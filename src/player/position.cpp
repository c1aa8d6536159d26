// Positions in milliseconds and as libvlc's fraction of the length. The
// conversions run in single precision, as libvlc's fraction is a float.
#include <algorithm>
#include <cmath>

#include "logging/log.h"
#include "logging/log_text.h"
#include "monitor/stamp_channel.h"
#include "player/frame_count.h"
#include "player/saturating_cast.h"
#include "player/vlc_media_player.h"

namespace qora {

// libvlc's -1 for an unknown length becomes 0 here, since the unsigned cast would turn it into
// 18446744073709551615. Callers therefore see 0 both without a player and without a length.
uint64_t VlcMediaPlayer::GetDuration() {
  return OnLoop([&]() -> uint64_t {
    if (media_player_ == nullptr) return 0;
    const libvlc_time_t length = libvlc_media_player_get_length(media_player_);
    return length == -1 ? 0 : static_cast<uint64_t>(length);
  });
}

int32_t VlcMediaPlayer::GetFrameCount() {
  return OnLoop([&]() -> int32_t {
    const int64_t from_headers = header_frames_;
    if (from_headers > 0) return SaturatingCast<int32_t>(from_headers);
    return FrameCountOf(VideoSpanMs(), GetFps());
  });
}

double VlcMediaPlayer::VideoStartInLengthMs() const {
  return length_counts_video_start_ && media_player_ != nullptr
             ? static_cast<double>(VideoStartUs(media_player_)) / 1000.0
             : 0.0;
}

double VlcMediaPlayer::VideoSpanMs() {
  QORA_ASSERT_ON_LOOP(loop_);
  return std::max(0.0, static_cast<double>(GetDuration()) - VideoStartInLengthMs());
}

// A paused player holding the frame of an exact seek or step is at that
// frame's time: libvlc's own position is the time its seek was made at,
// which is before the frame (by its key frame's lead), and it stays there.
// Frame k's time is (k - 1) / fps, in whole milliseconds not past the
// frame's first instant, so that the frame index read back from it is k.
bool VlcMediaPlayer::HeldFrameTime(uint64_t* time_ms) {
  const int32_t held = held_by_steps_ ? notified_frame_index_ : exact_frame_;
  if (media_player_ == nullptr || held <= 0 || !(fps_ > 0.0f) ||
      libvlc_media_player_get_state(media_player_) != libvlc_Paused)
    return false;
  *time_ms = static_cast<uint64_t>(
      std::floor(static_cast<double>(held - 1) * 1000.0 / static_cast<double>(fps_)));
  return true;
}

uint64_t VlcMediaPlayer::GetPosition() {
  return OnLoop([&]() -> uint64_t {
    if (media_player_ == nullptr) return 0;
    uint64_t held_ms = 0;
    if (HeldFrameTime(&held_ms)) return held_ms;
    const float fraction = libvlc_media_player_get_position(media_player_);
    const float duration = static_cast<float>(static_cast<double>(GetDuration()));
    // Far beyond the end after a seek there (libvlc reports the fraction
    // sought): the nearest limit rather than an undefined conversion.
    return static_cast<uint64_t>(SaturatingCast<int64_t>(duration * fraction));
  });
}

void VlcMediaPlayer::SetPosition(uint64_t position) {
  OnLoop([&] {
    if (media_player_ == nullptr) return;
    if (HoldUntilOpenSeek([this, position] { SetPosition(position); })) return;
    SeekToPosition(position);
  });
}

void VlcMediaPlayer::SeekToPosition(uint64_t position) {
  QORA_ASSERT_ON_LOOP(loop_);
  {
    const uint64_t duration = GetDuration();
    if (duration == 0) {
      QORA_LOG_CRITICAL() << "VlcMediaPlayer::SetPosition: failed because duration is 0.";
      return;
    }
    ClearFrameSeek(media_player_);
    exact_frame_ = 0;
    DropSteps(true);
    // Not clamped: beyond the duration the fraction is above 1.
    const float fraction = static_cast<float>(static_cast<double>(position) /
                                              static_cast<double>(duration));
    libvlc_media_player_set_position(media_player_, fraction);
    QORA_LOG_DEBUG() << "VlcMediaPlayer::SetPosition: " << fraction
                     << ", player uuid : " << LogText(player_uuid_);
  }
}

float VlcMediaPlayer::GetPositionPercentage() {
  return OnLoop([&]() -> float {
    if (media_player_ == nullptr) return 0.0f;
    uint64_t held_ms = 0;
    const uint64_t duration = GetDuration();
    if (duration > 0 && HeldFrameTime(&held_ms))
      return static_cast<float>(static_cast<double>(held_ms) / static_cast<double>(duration));
    return libvlc_media_player_get_position(media_player_);
  });
}

void VlcMediaPlayer::SetPositionPercentage(float percentage) {
  OnLoop([&] {
    if (media_player_ == nullptr) return;
    if (HoldUntilOpenSeek([this, percentage] { SetPositionPercentage(percentage); })) return;
    ClearFrameSeek(media_player_);
    exact_frame_ = 0;
    DropSteps(true);
    libvlc_media_player_set_position(media_player_, percentage);
    QORA_LOG_DEBUG() << "VlcMediaPlayer::SetPositionPercentage: " << percentage
                     << ", player uuid : " << LogText(player_uuid_);
  });
}

// Unlike in GetDuration, libvlc's -1 for no media passes through unchanged.
int64_t VlcMediaPlayer::GetTime() {
  return OnLoop([&]() -> int64_t {
    if (media_player_ == nullptr) return 0;
    return libvlc_media_player_get_time(media_player_);
  });
}

int32_t VlcMediaPlayer::GetCurRenderFrameIndex() {
  return OnLoop([&]() -> int32_t {
    return media_player_ == nullptr ? 0 : cur_frame_index_;
  });
}

int32_t VlcMediaPlayer::GetNotifiedFrameIndex() {
  return OnLoop([&] { return notified_frame_index_; });
}

float VlcMediaPlayer::GetFps() {
  return OnLoop([&]() -> float {
    AwaitVideoRate();
    const float fps = fps_;
    QORA_LOG_DEBUG() << "VlcMediaPlayer::GetFps: " << fps;
    return fps;
  });
}

}  // namespace qora
