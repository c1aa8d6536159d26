// The last step of every libvlc event: reopen bookkeeping of looping media,
// the frame count, the hold at the end of the last loop, and the host's
// onPlayerEvent under the player's event filter.
#include <chrono>

#include "logging/log.h"
#include "logging/log_text.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// How long after the end of the last loop the host is told the last frame.
constexpr std::chrono::milliseconds kStopAtEndDelay(200);

}  // namespace

void VlcMediaPlayer::OnFilterEvents(int32_t code) {
  QORA_ASSERT_ON_LOOP(loop_);
  const char* uuid = player_uuid_.c_str();
  QORA_LOG_DEBUG() << "qora::VlcMediaPlayer::OnFilterEvents" << 921 << "player_uuid: " << LogText(uuid);

  // The list player's restart of a looping media arrives as a new Opening.
  if (code == kEventOpening && !first_open_) {
    reopened_ = true;
    QORA_LOG_INFO() << "reopen, player_uuid: " << LogText(uuid);
  }
  if (code == kEventOpening || code == kEventPlaying) {
    range_finished_ = false;
    range_end_handled_ = false;
    if (reopened_) {
      QORA_LOG_INFO() << "first play after reopen, player_uuid: " << LogText(uuid);
      reopened_ = false;
      TellHost([uuid](IMPEngineEventHandler& handler) { handler.onAutoRepeatPlay(uuid); });
    }
  }
  // The loop count is used up: the media was kept from restarting at its
  // end (OnEndReached), and the host is told, a little later, that the last
  // frame is on screen.
  if (code == kEventEnded && stop_at_end_) {
    stop_at_end_ = false;
    const uint64_t session = session_.load();
    loop_.PostAfter(kStopAtEndDelay, [this, session] {
      // Counted here, not at Opening or Playing: the video's start, which
      // the count can need, is read only once libvlc's input has gone on.
      if (session == session_.load()) SetRenderFrameIndex(GetFrameCount());
    });
  }

  if (GetFilterEvents() && event_filter_.count(code) == 0) return;
  TellHost([uuid, code](IMPEngineEventHandler& handler) { handler.onPlayerEvent(uuid, code, ""); });
}

}  // namespace qora
