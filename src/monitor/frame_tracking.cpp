// Which frame is on screen, counted from 1, derived from the timestamps of
// displayed frames (index = timestamp / interval, rounded, plus 1, with the
// interval learned from the first two distinct timestamps) or announced
// directly. Every decision is also written as one line to standard output,
// by the console writer (monitor/console_lines.h).
#include <cmath>
#include <cstdint>

#include "monitor/console_lines.h"
#include "player/vlc_instance.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// Timestamps come from log text, so any value can arrive: an index that
// does not fit is held at the ends of the range instead of overflowing.
int32_t IndexFromQuotient(double q) {
  const double r = q > 0 ? std::floor(q + 0.5) : std::ceil(q - 0.5);
  if (!(r < static_cast<double>(INT32_MAX))) return INT32_MAX;  // also NaN
  if (r < static_cast<double>(INT32_MIN)) return INT32_MIN + 1;
  return static_cast<int32_t>(r) + 1;
}

// a - b, or false when that does not fit.
bool Difference(int64_t a, int64_t b, int64_t* difference) {
  return !__builtin_sub_overflow(a, b, difference);
}

}  // namespace

void VlcMediaPlayer::PostStamp(int64_t timestamp) {
  const uint64_t session = session_.load();
  loop_.Post([this, timestamp, session] {
    if (session == session_.load() && !stopping_) TrackFrame(timestamp, 0);
  });
}

void VlcMediaPlayer::UpdateRenderFrameIndex(int64_t timestamp, int32_t index) {
  OnLoop([&] { TrackFrame(timestamp, index); });
}

void VlcMediaPlayer::TrackFrame(int64_t timestamp, int32_t index) {
  QORA_ASSERT_ON_LOOP(loop_);
  if (index < 1) {
    if (range_finished_) return;
    // The first pictures' stamps can come before the Playing event that
    // reads the video track: it is read here then.
    if (SharedVlcInstance().frame_stamps && fps_ <= 0.0f && media_player_ != nullptr)
      UpdateVideoInfo(false, /*rate_only=*/true);
    if (SharedVlcInstance().frame_stamps && fps_ > 0.0f) {
      // The frame-stamp module's timestamps are media times, the first
      // frame at 0: each picture's index follows from its own timestamp and
      // the frame rate. Learned from the first two pictures, the interval
      // would be a multiple of the frame whenever the second is not the
      // next frame (a seek right after the first picture).
      frame_interval_ = std::llround(1e6 / static_cast<double>(fps_));
      if (first_frame_ts_ == -1) first_frame_ts_ = timestamp;
      cur_frame_index_ = IndexFromQuotient(static_cast<double>(timestamp) /
                                           static_cast<double>(frame_interval_));
    } else if (first_frame_ts_ == -1) {
      first_frame_ts_ = timestamp;
      cur_frame_index_ = 1;
    } else if (frame_interval_ == 0) {
      int64_t interval = 0;
      if (timestamp > first_frame_ts_ && Difference(timestamp, first_frame_ts_, &interval)) {
        frame_interval_ = interval;
        cur_frame_index_ = 2;
      }
    } else {
      // The interval is learned from the first two pictures shown, and the
      // second need not be the next frame (a seek right after the first
      // picture): the learned value is then a multiple of the frame. The
      // frame-stamp module's timestamps are media times of whole frames, so
      // the smallest step between two pictures is one frame.
      int64_t step = 0;
      if (SharedVlcInstance().frame_stamps && Difference(timestamp, last_frame_ts_, &step) &&
          step > 0 && step < frame_interval_)
        frame_interval_ = step;
      cur_frame_index_ = IndexFromQuotient(static_cast<double>(timestamp) /
                                           static_cast<double>(frame_interval_));
    }
    last_frame_ts_ = timestamp;
    index = cur_frame_index_;
  }
  // Runs for every displayed frame: the line is formatted on the stack and
  // handed to the console writer, which alone waits for standard output.
  if (index == notified_frame_index_) {
    ConsoleLines::Instance().Print("player uuid: %s paused, frame index[%u] \n",
                                   player_uuid_.c_str(),
                                   static_cast<uint32_t>(cur_frame_index_));
    return;
  }
  ConsoleLines::Instance().Print("player uuid: %s, new frame index[%d] \n",
                                 player_uuid_.c_str(), static_cast<int>(index));
  notified_frame_index_ = index;
  TellHost([this, index, timestamp](IMPEngineEventHandler& handler) {
    handler.onCurRenderFrameIndexChanged(player_uuid_.c_str(), index, timestamp);
  });
}

void VlcMediaPlayer::SetRenderFrameIndex(int32_t frame_index) {
  OnLoop([&] {
    if (frame_index != cur_frame_index_) TrackFrame(0, frame_index);
  });
}

void VlcMediaPlayer::NotifyRenderFrameIndex(int32_t frame_index) {
  OnLoop([&] {
    if (frame_index != notified_frame_index_) TrackFrame(0, frame_index);
  });
}

}  // namespace qora
