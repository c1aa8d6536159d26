// Which frame is on screen, counted from 1, derived from the timestamps of
// displayed frames (index = timestamp / interval, rounded, plus 1, with the
// interval learned from the first two distinct timestamps) or announced
// directly. Every decision is also written as one line to standard output.
#include <cmath>
#include <cstdio>

#include "player/vlc_instance.h"
#include "player/vlc_media_player.h"

namespace qora {

void VlcMediaPlayer::UpdateRenderFrameIndex(int64_t timestamp, int32_t index) {
  if (index < 1) {
    if (range_finished_.load()) return;
    if (SharedVlcInstance().frame_stamps && fps_ > 0.0f) {
      // The frame-stamp module's timestamps are media times, the first
      // frame at 0: each picture's index follows from its own timestamp and
      // the frame rate. Learned from the first two pictures, the interval
      // would be a multiple of the frame whenever the second is not the
      // next frame (a seek right after the first picture).
      frame_interval_ = std::llround(1e6 / static_cast<double>(fps_));
      if (first_frame_ts_ == -1) first_frame_ts_ = timestamp;
      cur_frame_index_ = static_cast<int32_t>(std::llround(
                             static_cast<double>(timestamp) /
                             static_cast<double>(frame_interval_))) + 1;
    } else if (first_frame_ts_ == -1) {
      first_frame_ts_ = timestamp;
      cur_frame_index_ = 1;
    } else if (frame_interval_ == 0) {
      if (timestamp > first_frame_ts_) {
        frame_interval_ = timestamp - first_frame_ts_;
        cur_frame_index_ = 2;
      }
    } else {
      // The interval is learned from the first two pictures shown, and the
      // second need not be the next frame (a seek right after the first
      // picture): the learned value is then a multiple of the frame. The
      // frame-stamp module's timestamps are media times of whole frames, so
      // the smallest step between two pictures is one frame.
      const int64_t step = timestamp - last_frame_ts_;
      if (SharedVlcInstance().frame_stamps && step > 0 && step < frame_interval_)
        frame_interval_ = step;
      const double q = static_cast<double>(timestamp) / static_cast<double>(frame_interval_);
      const double r = q > 0 ? std::floor(q + 0.5) : std::ceil(q - 0.5);
      cur_frame_index_ = static_cast<int32_t>(r) + 1;
    }
    last_frame_ts_ = timestamp;
    index = cur_frame_index_;
    stamped_index_.store(index);
    stamps_seen_.fetch_add(1);
  }
  if (index == notified_frame_index_) {
    // Runs for every displayed frame: printed without building a string.
    std::printf("player uuid: %s paused, frame index[%u] \n", player_uuid_.c_str(),
                static_cast<uint32_t>(cur_frame_index_));
    std::fflush(stdout);
    return;
  }
  std::printf("player uuid: %s, new frame index[%d] \n", player_uuid_.c_str(),
              static_cast<int>(index));
  std::fflush(stdout);
  notified_frame_index_ = index;
  if (event_handler_ != nullptr)
    event_handler_->onCurRenderFrameIndexChanged(player_uuid_.c_str(), index, timestamp);
}

void VlcMediaPlayer::SetRenderFrameIndex(int32_t frame_index) {
  if (frame_index != cur_frame_index_) UpdateRenderFrameIndex(0, frame_index);
}

void VlcMediaPlayer::NotifyRenderFrameIndex(int32_t frame_index) {
  if (frame_index != notified_frame_index_) UpdateRenderFrameIndex(0, frame_index);
}

}  // namespace qora
