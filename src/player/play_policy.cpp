// Custom play ranges: played once or looped loop-count times, checked at
// every time change.
#include "logging/log.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

bool LoopsTheRange(int32_t play_mode) {
  return play_mode == kPlayRangeLoop || play_mode == kPlayRangeLoopKeepPosition;
}

bool KeepsAPositionInside(int32_t play_mode) {
  return play_mode == kPlayRangeOnceKeepPosition ||
         play_mode == kPlayRangeLoopKeepPosition;
}

}  // namespace

void VlcMediaPlayer::StorePlayPolicy(const char* log_prefix, PlayMode play_mode,
                                     const PlayParam* play_param) {
  play_mode_ = play_mode;
  play_param_ = play_param != nullptr ? *play_param : PlayParam{};
  range_end_handled_.store(false);
  QORA_LOG_DEBUG() << log_prefix << play_mode_
                   << ", play_param_.valid = " << play_param_.valid
                   << ", play_param_.start_position = "
                   << static_cast<quint64>(play_param_.start_position)
                   << ", play_param_.end_position = "
                   << static_cast<quint64>(play_param_.end_position)
                   << ", player uuid : " << player_uuid_.c_str();
}

bool VlcMediaPlayer::SetCustomPlayPolicy(PlayMode play_mode,
                                         const PlayParam* play_param) {
  StorePlayPolicy("media player set custom play policy: play_mode_ = ", play_mode,
                  play_param);
  return true;
}

bool VlcMediaPlayer::PlayWithCustomPolicy(PlayMode play_mode,
                                          const PlayParam* play_param) {
  StorePlayPolicy("media player play with custom policy: play_mode_ = ", play_mode,
                  play_param);
  if (play_param_.valid) {
    bool seek = true;
    if (KeepsAPositionInside(play_mode_)) {
      const uint64_t position = GetPosition();
      seek = !(play_param_.start_position <= position &&
               position < play_param_.end_position);
    }
    if (seek) SetPosition(play_param_.start_position);
  }
  return Play(false, false);
}

void VlcMediaPlayer::CheckAndApplyPlayMode(uint64_t time_ms, bool near_end) {
  if (!play_param_.valid || static_cast<uint32_t>(play_mode_) > 3) return;
  const uint64_t end = play_param_.end_position;
  if (!LoopsTheRange(play_mode_)) {
    if (end == 0 || time_ms < end) return;
    SetPosition(end);
    Pause();
    return;
  }
  if (!near_end && (end == 0 || time_ms < end)) {
    range_end_handled_.store(false);
    return;
  }
  if (range_end_handled_.exchange(true)) return;
  const int32_t loops = loop_count_.fetch_sub(1);
  if (loops <= 1) {
    SetPosition(end);
    Pause();
    range_finished_.exchange(true);
    if (event_handler_ != nullptr)
      event_handler_->onCustomPlayFinished(player_uuid_.c_str(),
                                           play_param_.start_position, end);
    return;
  }
  QORA_LOG_INFO() << "qora::VlcMediaPlayer::CheckAndApplyPlayMode" << 1387
                  << "auto repeat play, player uuid :" << player_uuid_.c_str();
  SetPosition(play_param_.start_position);
  if (event_handler_ != nullptr) event_handler_->onAutoRepeatPlay(player_uuid_.c_str());
  Play(false, false);
  libvlc_media_list_player_set_playback_mode(list_player_, libvlc_playback_mode_loop);
}

PlayParam VlcMediaPlayer::GetPlayParam() { return play_param_; }

void VlcMediaPlayer::AddFilterEvents(const std::vector<int32_t>& codes) {
  event_filter_.insert(codes.begin(), codes.end());
}

}  // namespace qora
