// Exact frame seeks with the frame-stamp module. libvlc's own seek shows
// the pictures from where its demuxer's preroll ends, which is a frame or
// three early in MP4, depends on the container and, near the end of the
// stream, on whether the reading met the end first. The module's decoder
// knows each picture's media timestamp, so the player tells it which frame
// the seek is for (monitor/stamp_channel.h) and it drops every picture
// before that frame: the first picture shown after the seek is the frame,
// and its stamp tells the host.
#include <algorithm>
#include <cmath>

#include "logging/log.h"
#include "logging/log_text.h"
#include "monitor/stamp_channel.h"
#include "player/frame_count.h"
#include "player/vlc_instance.h"
#include "player/vlc_media_player.h"

namespace qora {

bool VlcMediaPlayer::ExactFrameSeeks() const {
  return media_player_ != nullptr && SharedVlcInstance().frame_stamps && fps_.load() > 0.0f;
}

void VlcMediaPlayer::SeekToFrame(int32_t frame_index) {
  if (media_player_ == nullptr) return;
  // The frame tracking counts frames of this length from stamp 0.
  const int64_t interval = std::llround(1e6 / static_cast<double>(fps_.load()));
  const int64_t start = static_cast<int64_t>(frame_index - 1) * interval;
  AimFrameSeek(media_player_, start - interval / 2, start + interval / 2);
  // libvlc's seek must not end its preroll after the frame's first instant
  // (in a container without frame durations its decoder would drop the
  // frame), nor a whole frame before it: an eighth of a frame early, in
  // libvlc's milliseconds.
  const int64_t time_ms = std::max<int64_t>(0, (start - interval / 8) / 1000);
  exact_frame_.store(frame_index);
  libvlc_media_player_set_time(media_player_, time_ms);
  QORA_LOG_DEBUG() << "VlcMediaPlayer::SeekToFrame:" << frame_index << "at"
                   << static_cast<qint64>(time_ms)
                   << "ms, player uuid : " << LogText(player_uuid_);
}

bool VlcMediaPlayer::StepAfterExactSeek() {
  const int32_t frame = exact_frame_.load();
  if (frame == 0 || !ExactFrameSeeks() ||
      libvlc_media_player_get_state(media_player_) != libvlc_Paused)
    return false;
  // The seek's frame, not the one on screen: it may not be shown yet.
  if (frame >= FrameCountOf(GetDuration(), GetFps())) return false;
  SeekToFrame(frame + 1);
  return true;
}

}  // namespace qora
