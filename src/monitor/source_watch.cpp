// The watch on a network source: libvlc waits for a server that sends
// nothing (frozen, or a link that stays up and carries nothing) for as long
// as the connection lasts, holding the player in Buffering or in Playing
// with the time standing still, and tells nothing. The player gives such a
// source up after kSourceSilenceMs.
#include <chrono>
#include <string>

#include "player/vlc_media_player.h"

namespace qora {

namespace {

constexpr std::chrono::milliseconds kSourceCheckInterval(500);

// libvlc's states in which the player is to play, and would show progress.
bool ToPlay(libvlc_state_t state) {
  return state == libvlc_Opening || state == libvlc_Buffering || state == libvlc_Playing;
}

}  // namespace

void VlcMediaPlayer::WatchSource() {
  QORA_ASSERT_ON_LOOP(loop_);
  if (!network_source_) return;
  // Started again at each Opening (a restart, a play after a stop).
  loop_.Cancel(source_watch_);
  watched_time_ = -1;
  watched_bytes_ = -1;
  source_quiet_since_ = std::chrono::steady_clock::now();
  const uint64_t session = session_.load();
  source_watch_ = loop_.PostAfter(kSourceCheckInterval, [this, session] { CheckSource(session); });
}

void VlcMediaPlayer::CheckSource(uint64_t session) {
  QORA_ASSERT_ON_LOOP(loop_);
  source_watch_ = PlayerLoop::kNoTimer;
  // A stop or another open ends the watch; the next Opening starts one.
  if (session != session_.load() || media_player_ == nullptr || read_failed_) return;
  const auto now = std::chrono::steady_clock::now();
  const libvlc_state_t state = libvlc_media_player_get_state(media_player_);
  if (state == libvlc_Ended || state == libvlc_Stopped || state == libvlc_Error) return;
  int64_t bytes = watched_bytes_;
  if (libvlc_media_t* media = libvlc_media_player_get_media(media_player_)) {
    libvlc_media_stats_t stats{};
    if (libvlc_media_get_stats(media, &stats)) bytes = stats.i_read_bytes;
    libvlc_media_release(media);
  }
  const int64_t time = GetTime();
  // Paused (by the host, a step, an open mode) nothing is owed.
  if (!ToPlay(state) || time != watched_time_ || bytes != watched_bytes_)
    source_quiet_since_ = now;
  watched_time_ = time;
  watched_bytes_ = bytes;
  if (now - source_quiet_since_ >= std::chrono::milliseconds(kSourceSilenceMs)) {
    OnReadFailed("the source sent nothing for " + std::to_string(kSourceSilenceMs) + " ms");
    // Should the source come back, the media stays where the host was told
    // it failed instead of playing on unasked; libvlc's stop would wait for
    // the source, the pause does not.
    libvlc_media_player_set_pause(media_player_, 1);
    OnFilterEvents(kEventOther);
    return;
  }
  source_watch_ = loop_.PostAfter(kSourceCheckInterval, [this, session] { CheckSource(session); });
}

}  // namespace qora
