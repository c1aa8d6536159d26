// The last step of every libvlc event: reopen bookkeeping of looping media,
// the frame count, the hold at the end of the last loop, and the host's
// onPlayerEvent under the player's event filter.
#include <chrono>
#include <cmath>
#include <thread>

#include "logging/log.h"
#include "logging/log_text.h"
#include "player/vlc_media_player.h"

namespace qora {

void VlcMediaPlayer::OnFilterEvents(int32_t code) {
  IMPEngineEventHandler* handler = GetEventHandler();
  const char* uuid = player_uuid_.c_str();
  QORA_LOG_DEBUG() << "qora::VlcMediaPlayer::OnFilterEvents" << 921 << "player_uuid: " << LogText(uuid);

  // The list player's restart of a looping media arrives as a new Opening.
  if (code == kEventOpening && !first_open_.load()) {
    reopened_.exchange(true);
    QORA_LOG_INFO() << "reopen, player_uuid: " << LogText(uuid);
  }
  if (code == kEventOpening || code == kEventPlaying) {
    range_finished_.exchange(false);
    range_end_handled_.store(false);
    if (total_frames_ == 0) {
      // Repeated at every Opening and Playing until length and rate are known.
      total_frames_ = static_cast<uint32_t>(GetFrameCount());
    }
    if (reopened_.load()) {
      QORA_LOG_INFO() << "first play after reopen, player_uuid: " << LogText(uuid);
      if (handler != nullptr) handler->onAutoRepeatPlay(uuid);
      reopened_.exchange(false);
    }
  }
  // The loop count is used up: the media was kept from restarting at its
  // end (OnEndReached), and the host is told that the last frame is on
  // screen.
  if (code == kEventEnded && stop_at_end_.exchange(false)) {
    if (auto self = weak_from_this().lock())
      workers_.Start(std::chrono::milliseconds(200), std::move(self),
                     [](const std::shared_ptr<VlcMediaPlayer>& player) {
                       ApplyStopAtEnd(player);
                     });
  }

  if (handler == nullptr) return;
  if (GetFilterEvents() && event_filter_.count(code) == 0) return;
  handler->onPlayerEvent(uuid, code, "");
}

// Runs 200 ms after the end, holding a share of the player (WorkerGate).
void VlcMediaPlayer::ApplyStopAtEnd(const std::shared_ptr<VlcMediaPlayer>& player) {
  player->SetRenderFrameIndex(static_cast<int32_t>(player->total_frames_));
}

}  // namespace qora
