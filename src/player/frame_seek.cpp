// Exact frame seeks. libvlc's paused seek to a frame's first instant lands
// on it in Matroska but a frame early in MP4 (two or three with B-frames),
// and a tenth of a frame later lands on it in MP4 but a frame late in
// Matroska. With the frame-stamp module the frame shown is known: each
// player learns which target its media needs, and early landings are
// corrected by stepping. Runs on a frame-seek worker: never
// on libvlc's threads, and called off when the player is dropped.
#include <algorithm>
#include <chrono>
#include <thread>

#include "logging/log.h"
#include "logging/log_text.h"
#include "player/vlc_instance.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

using Clock = std::chrono::steady_clock;

// How long a landing may take to be shown, and a step.
constexpr std::chrono::milliseconds kLandingWait{1500};
constexpr std::chrono::milliseconds kStepWait{1200};
// A landing is taken as settled when no other frame was shown for this long.
constexpr std::chrono::milliseconds kSettle{150};
// A step may show no new picture (the first after a seek often does not).
constexpr int kMaxSteps = 5;
// How far from its target a seek's landing may be.
constexpr int32_t kLandingReach = 4;

}  // namespace

float FrameSeekTarget(int32_t frame_index, int32_t frame_count, bool inside) {
  return static_cast<float>((frame_index - (inside ? 0.9 : 1.0)) / frame_count);
}

bool VlcMediaPlayer::ExactFrameSeeks() const {
  return media_player_ != nullptr && SharedVlcInstance().frame_stamps;
}

void VlcMediaPlayer::LandOnFrame(int32_t frame_index, int32_t frame_count,
                                 const ExactSeek& seek) {
  auto called_off = [&] { return workers_.Closed() || exact_seeks_.load() != seek.number; };
  // Polls the stamps; false when the limit passed or the seek was called off.
  auto wait_until = [&](std::chrono::milliseconds limit, auto done) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() >= deadline || called_off()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  };
  // A seek lands a frame or so from its target. A picture further away is
  // not the landing: one decoded before the seek and shown just after it.
  auto near = [](int32_t index, int32_t target) {
    return index >= target - kLandingReach && index <= target + kLandingReach;
  };
  // While paused the video output shows its picture again and again: a
  // landing is a stamp of another frame than before the seek near the
  // frame sought, settled. 0 when none came.
  auto landing = [&](int32_t before, uint64_t stamps_before, int32_t target) {
    if (!wait_until(kLandingWait, [&] {
          const int32_t index = stamped_index_.load();
          return stamps_seen_.load() > stamps_before && index != before && near(index, target);
        }))
      return 0;
    int32_t shown = stamped_index_.load();
    Clock::time_point since = Clock::now();
    wait_until(kLandingWait, [&] {
      if (stamped_index_.load() != shown) {
        shown = stamped_index_.load();
        since = Clock::now();
      }
      return Clock::now() - since >= kSettle;
    });
    return shown;
  };
  auto seek_to = [&](int32_t index) {
    const uint64_t stamps_before = stamps_seen_.load();
    const int32_t before = stamped_index_.load();
    SetPositionPercentage(FrameSeekTarget(index, frame_count, seek_inside_frame_.load()));
    return landing(before, stamps_before, index);
  };

  // Stepping pauses a playing player: only a paused seek is corrected. A
  // pause asked just before the seek (mediaPause with an index) counts:
  // under load libvlc may still be showing pictures of the playback.
  auto paused = [&] { return libvlc_media_player_get_state(media_player_) == libvlc_Paused; };
  if (!paused() && !(seek.pausing && wait_until(kLandingWait, paused))) return;
  int32_t shown = landing(seek.shown, seek.stamps_seen, frame_index);
  // When a paused seek's reading meets the end of the stream before its
  // first picture is decoded, or the decoder found the video output's
  // pictures all held by the pause, libvlc keeps the seek's picture but does
  // not show it while paused: a step shows it.
  if (shown == 0 && !called_off()) {
    const uint64_t stamps_before = stamps_seen_.load();
    libvlc_media_player_next_frame(media_player_);
    shown = landing(seek.shown, stamps_before, frame_index);
  }
  if (shown == 0) {
    QORA_LOG_DEBUG() << "VlcMediaPlayer::LandOnFrame: asked" << frame_index
                     << "no landing, player uuid : " << LogText(player_uuid_);
    return;
  }
  // Learn where this media's seeks land, for the next ones: where stepping
  // cannot help (near the end, see below) only the seek's own landing counts.
  if (!seek_inside_frame_.load() && shown == frame_index - 1) seek_inside_frame_.store(true);
  else if (seek_inside_frame_.load() && shown == frame_index + 1) seek_inside_frame_.store(false);
  // Late: seek as much earlier again, and one more, then step.
  if (shown > frame_index && !called_off()) {
    const int32_t again = seek_to(std::max(1, 2 * frame_index - shown - 1));
    if (again != 0) shown = again;
  }
  // Step forward. Near the end a step shows nothing new (the seek's
  // buffering met the end of the stream): two such steps end it.
  for (int idle = 0, step = 0;
       step < kMaxSteps && idle < 2 && shown < frame_index && !called_off(); ++step) {
    const int32_t from = shown;
    libvlc_media_player_next_frame(media_player_);
    if (wait_until(kStepWait, [&] { return stamped_index_.load() != from; })) {
      shown = stamped_index_.load();
      idle = 0;
    } else {
      ++idle;
    }
  }
  QORA_LOG_DEBUG() << "VlcMediaPlayer::LandOnFrame: asked" << frame_index << "shown" << shown
                   << ", player uuid : " << LogText(player_uuid_);
}

}  // namespace qora
