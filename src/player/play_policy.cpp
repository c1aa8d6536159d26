// Custom play ranges: played once or looped loop-count times, checked at
// every time change.
#include "logging/log.h"
#include "logging/log_text.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

bool LoopsTheRange(int32_t play_mode) {
  return play_mode == kPlayRangeLoop || play_mode == kPlayRangeLoopKeepPosition;
}

// These two modes let PlayWithCustomPolicy leave a position already within the range where it is;
// the other modes start at the range's start.
bool KeepsAPositionInside(int32_t play_mode) {
  return play_mode == kPlayRangeOnceKeepPosition ||
         play_mode == kPlayRangeLoopKeepPosition;
}

}  // namespace

// A null play_param is stored as a default record. Clearing range_end_handled_ lets the new
// range's end be acted on even if the old range's end already was.
void VlcMediaPlayer::StorePlayPolicy(const char* log_prefix, PlayMode play_mode,
                                     const PlayParam* play_param) {
  QORA_ASSERT_ON_LOOP(loop_);
  const PlayParam param = play_param != nullptr ? *play_param : PlayParam{};
  play_mode_ = play_mode;
  play_param_ = param;
  range_end_handled_ = false;
  QORA_LOG_DEBUG() << log_prefix << static_cast<int32_t>(play_mode)
                   << ", play_param_.valid = " << param.valid
                   << ", play_param_.start_position = "
                   << static_cast<quint64>(param.start_position)
                   << ", play_param_.end_position = "
                   << static_cast<quint64>(param.end_position)
                   << ", player uuid : " << LogText(player_uuid_);
}

// Only stores the policy, without seeking or starting playback; CheckAndApplyPlayMode reads it at
// its next call.
bool VlcMediaPlayer::SetCustomPlayPolicy(PlayMode play_mode,
                                         const PlayParam* play_param) {
  return OnLoop([&]() -> bool {
    StorePlayPolicy("media player set custom play policy: play_mode_ = ", play_mode,
                    play_param);
    return true;
  });
}

bool VlcMediaPlayer::PlayWithCustomPolicy(PlayMode play_mode,
                                          const PlayParam* play_param) {
  return OnLoop([&]() -> bool {
    StorePlayPolicy("media player play with custom policy: play_mode_ = ", play_mode,
                    play_param);
    const PlayParam param = play_param != nullptr ? *play_param : PlayParam{};
    if (param.valid) {
      bool seek = true;
      if (KeepsAPositionInside(play_mode)) {
        const uint64_t position = GetPosition();
        // The end is exclusive: for a range of 1000 to 5000, positions 1000 and 4999 are kept,
        // while 5000 goes back to 1000.
        seek = !(param.start_position <= position && position < param.end_position);
      }
      if (seek) SetPosition(param.start_position);
    }
    return Play(false, false);
  });
}

void VlcMediaPlayer::CheckAndApplyPlayMode(uint64_t time_ms, bool near_end) {
  QORA_ASSERT_ON_LOOP(loop_);
  // The unsigned cast turns a negative mode into a large number, so this one comparison rejects it
  // too.
  if (!play_param_.valid || static_cast<uint32_t>(play_mode_) > 3) return;
  const uint64_t end = play_param_.end_position;
  const uint64_t start = play_param_.start_position;
  if (!LoopsTheRange(play_mode_)) {
    // An end of 0 means no end here, and near_end plays no part in the modes that play once.
    if (end == 0 || time_ms < end) return;
    SetPosition(end);
    Pause();
    return;
  }
  // When looping, near_end counts as the end whatever the time. Only a time before the end,
  // without near_end, arms the next pass.
  if (!near_end && (end == 0 || time_ms < end)) {
    range_end_handled_ = false;
    return;
  }
  if (range_end_handled_) return;
  // Set before any seek, so that further time changes at the same end don't use up another loop.
  range_end_handled_ = true;
  // Holds the count before the decrement: from 3, the first two ends see 3 and 2 and repeat, the
  // third sees 1 and finishes, so the range plays three times.
  const int32_t loops = loop_count_--;
  if (loops <= 1) {
    SetPosition(end);
    Pause();
    range_finished_ = true;
    TellHost([this, start, end](IMPEngineEventHandler& handler) {
      handler.onCustomPlayFinished(player_uuid_.c_str(), start, end);
    });
    return;
  }
  QORA_LOG_INFO() << "qora::VlcMediaPlayer::CheckAndApplyPlayMode" << 1387
                  << "auto repeat play, player uuid :" << LogText(player_uuid_);
  SetPosition(start);
  TellHost([this](IMPEngineEventHandler& handler) { handler.onAutoRepeatPlay(player_uuid_.c_str()); });
  Play(false, false);
  libvlc_media_list_player_set_playback_mode(list_player_, libvlc_playback_mode_loop);
}

PlayParam VlcMediaPlayer::GetPlayParam() {
  // Hands back a copy made on the loop, so the caller never reads the record while the loop
  // changes it.
  return OnLoop([&] { return play_param_; });
}

void VlcMediaPlayer::AddFilterEvents(const std::vector<int32_t>& codes) {
  OnLoop([&] { event_filter_.insert(codes.begin(), codes.end()); });
}

}  // namespace qora
