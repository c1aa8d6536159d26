#include "monitor/stamp_channel.h"
#include "player/vlc_instance.h"
#include "player/vlc_media_player.h"

#include <chrono>
#include <utility>
#include <vector>

namespace qora {

namespace {

// How long the host's seeks wait for the picture of the open's own, and
// how often that is checked.
constexpr std::chrono::milliseconds kOpenSeekShownBudget(1000);
constexpr std::chrono::milliseconds kOpenSeekPoll(2);
// Polls without a new picture after which the open's picture is settled.
constexpr int kOpenSeekQuietPolls = 50;

}  // namespace

bool VlcMediaPlayer::HoldUntilOpenSeek(std::function<void()> seek) {
  QORA_ASSERT_ON_LOOP(loop_);
  if (!open_seek_pending_) return false;
  seeks_after_open_.push_back(std::move(seek));
  return true;
}

void VlcMediaPlayer::MakeOpenSeek(const std::function<void()>& open_seek) {
  QORA_ASSERT_ON_LOOP(loop_);
  open_seek();
  // A seek made before libvlc had settled on the picture of the one before
  // lost its own picture now and then (that one's stayed on screen and was
  // told): the host's seeks stay held until the module's decoder has
  // carried out the open's seek, a picture has been shown since, libvlc's
  // buffering for it has ended and no other picture has come for a while.
  OpenSeekWait wait;
  if (media_player_ != nullptr && SharedVlcInstance().frame_stamps) wait.aim = LastAim(media_player_);
  wait.polls_left = static_cast<int>(kOpenSeekShownBudget / kOpenSeekPoll);
  AwaitOpenSeekShown(wait);
}

void VlcMediaPlayer::AwaitOpenSeekShown(OpenSeekWait wait) {
  QORA_ASSERT_ON_LOOP(loop_);
  if (!open_seek_pending_) return;
  if (wait.aim > 0 && media_player_ != nullptr && wait.polls_left > 0) {
    if (!wait.carried_out && ReadAim(media_player_) >= wait.aim) {
      wait.carried_out = true;
      wait.shown = last_frame_ts_;
      wait.quiet_polls = -1;  // the flush's own picture is still to come
    } else if (wait.carried_out && last_frame_ts_ != wait.shown) {
      wait.shown = last_frame_ts_;
      wait.quiet_polls = 0;
    } else if (wait.quiet_polls >= 0) {
      ++wait.quiet_polls;
    }
    const bool settled = wait.carried_out && wait.quiet_polls >= kOpenSeekQuietPolls &&
                         buffering_level_ >= 100.0f;
    if (!settled) {
      --wait.polls_left;
      const uint64_t session = session_.load();
      loop_.PostAfter(kOpenSeekPoll, [this, wait, session] {
        if (session == session_.load()) AwaitOpenSeekShown(wait);
      });
      return;
    }
  }
  open_seek_pending_ = false;
  std::vector<std::function<void()>> held;
  held.swap(seeks_after_open_);
  for (const auto& seek : held) seek();
}

}  // namespace qora
