// Exact frame seeks with the frame-stamp module. libvlc's own seek shows
// the pictures from where its demuxer's preroll ends, which is a frame or
// three early in MP4, depends on the container and, near the end of the
// stream, on whether the reading met the end first. The module's decoder
// knows each picture's media timestamp, so the player tells it which frame
// the seek is for (monitor/stamp_channel.h) and it drops every picture
// before that frame: the first picture shown after the seek is the frame,
// and its stamp tells the host.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "logging/log.h"
#include "logging/log_text.h"
#include "monitor/stamp_channel.h"
#include "player/vlc_instance.h"
#include "player/vlc_media_player.h"

namespace qora {

bool VlcMediaPlayer::ExactFrameSeeks() const {
  return media_player_ != nullptr && SharedVlcInstance().frame_stamps && fps_ > 0.0f;
}

namespace {

// How close to the end, beyond libvlc's caching, a seek's time may be for
// its buffering to be taken as never ending: libvlc's readers report how far
// they have read in steps of up to a quarter second or so.
constexpr int64_t kEndZoneMarginMs = 500;
// How long a seek that ends such buffering may take to reach the decoder,
// and its buffering to end: libvlc reads a second of media at once, but a
// loaded machine (two cores, a sanitizer) took over 300 ms.
constexpr std::chrono::milliseconds kBufferingSeekBudget(1000);
// How long the decoding of a drain left over from the last seek is waited
// for: once libvlc has buffered, the decoder gets to the drain within 15 ms
// (measured: 6 to 14 ms), but on a loaded machine (two cores, a sanitizer)
// it first decodes what it was given since the seek. The wait is made only
// when the drain is known to be asked (see EndStuckBuffering).
constexpr std::chrono::milliseconds kLeftDrainBudget(1000);
// How long a second report of the end of that buffering is waited for.
constexpr std::chrono::milliseconds kSecondReport(20);
// How long a first seek waits for the decoder to read where the video
// starts: the media's first block reaches it within milliseconds of the
// Playing report; a media whose first block carries no timestamp uses it
// up once.
constexpr std::chrono::milliseconds kVideoStartBudget(300);
// How often a paused seek's decoder is looked at after its flush, and how
// long it may stay idle there before the seek is made again: once flushed
// it decodes the first block within milliseconds (the reader has queued
// them), also on a loaded machine.
constexpr std::chrono::milliseconds kIdlePoll(10);
constexpr int kIdlePollsMax = 10;
// How long a paused seek is watched at all.
constexpr int kWatchPollsMax = 200;
// Without the module's stamp, the host is told the frame sought this much
// later, unless it has heard of it by then.
constexpr std::chrono::milliseconds kConfirmDelay(50);

}  // namespace

// The buffering reports are events, handled by the loop while it waits.
bool VlcMediaPlayer::WaitBufferingEnd(uint64_t buffered_before) {
  QORA_ASSERT_ON_LOOP(loop_);
  const bool buffered =
      loop_.ServeUntil([&] { return buffering_done_ != buffered_before; }, kBufferingSeekBudget);
  // libvlc reports 100 % once when the media buffered equals what it waits
  // for, while it still buffers, and again when the next block ends the
  // buffering; a seek made between the two finds the buffering going on
  // and its picture is held back for good. The second report follows at
  // once unless the machine is loaded: it is waited for a little.
  if (buffered)
    loop_.ServeUntil([&] { return buffering_done_ != buffered_before + 1; }, kSecondReport);
  return buffered;
}

// libvlc ends the buffering that follows a seek once it has read its
// caching time past the seek's time, or, playing, at the end of the
// stream; paused at the end of the stream it keeps buffering. A seek made
// meanwhile does not restart the decoder's wait for its first picture, so
// that picture is held back and never shown, and no snapshot comes. A seek
// away from the end (to the start) ends that buffering first: the decoder
// drops its pictures, so nothing of it is shown, and the seek asked is
// carried out once libvlc has buffered there.
void VlcMediaPlayer::EndStuckBuffering() {
  QORA_ASSERT_ON_LOOP(loop_);
  const int32_t previous = exact_frame_;
  if (previous == 0 || buffering_level_ >= 100.0f ||
      libvlc_media_player_get_state(media_player_) != libvlc_Paused)
    return;
  const int64_t caching_ms = SeekCachingMs(media_player_);
  const int64_t length_ms = GetDuration();
  const int64_t previous_ms =
      VideoStartUs(media_player_) / 1000 + std::llround((previous - 1) * 1000.0 / fps_);
  // Not after a seek away from the end, and not where the start is as
  // close to the end: that seek would buffer for good as well.
  if (length_ms - previous_ms > caching_ms + kEndZoneMarginMs ||
      length_ms <= caching_ms + kEndZoneMarginMs)
    return;
  // The last exact seek's reading met the end of the stream, or its
  // buffering would have ended, whether or not SeekToFrame foresaw it (a
  // seek to 50 of 75 frames read to the end with a caching of 1000 ms): so
  // libvlc asked its decoder to drain, and unless that drain was decoded
  // for that seek, the paused decoder stopped after the seek's picture with
  // the drain still asked, and the seek to the start decodes it. libvlc
  // clears a drain asked while one is decoded, so the seek asked waits for
  // it: made meanwhile, its reading met the end during that drain, its own
  // drain was lost, and its frame stayed in libavcodec (nothing shown).
  const bool drain_left = DrainedAim(media_player_) < exact_aim_;
  const int64_t number = AimAtNothing(media_player_);
  const uint64_t buffered_before = buffering_done_;
  libvlc_media_player_set_position(media_player_, 0.0f);
  // Both: the decoder past that seek's flush (libvlc would merge the next
  // seek's flush into one it is finishing), and libvlc's buffering ended
  // (it holds a seek back while it buffers, but only for 125 ms, which a
  // loaded machine can use up; a seek then finds the same buffering).
  const bool read = loop_.ServeUntil([&] { return ReadAim(media_player_) >= number; },
                                     kBufferingSeekBudget);
  const bool buffered = WaitBufferingEnd(buffered_before);
  const bool drained =
      !drain_left || loop_.ServeUntil([&] { return DrainedAim(media_player_) >= number; },
                                      kLeftDrainBudget);

  QORA_LOG_DEBUG() << "VlcMediaPlayer::EndStuckBuffering: after frame" << previous
                   << (read ? ", seek carried out" : ", seek not yet carried out")
                   << (buffered ? ", buffered" : ", still buffering")
                   << (drained ? "" : ", drain not yet decoded")
                   << ", player uuid : " << LogText(player_uuid_);
}

bool VlcMediaPlayer::ExactFrameSeek(int32_t frame_index) {
  return OnLoop([&] {
    if (!ExactFrameSeeks()) return false;
    if (HoldUntilOpenSeek([this, frame_index] { ExactFrameSeek(frame_index); })) return true;
    SeekOrQueueBack(frame_index);
    return true;
  });
}

void VlcMediaPlayer::ConfirmFrameIndexLater(int32_t frame_index) {
  OnLoop([&] {
    const uint64_t session = session_.load();
    loop_.PostAfter(kConfirmDelay, [this, frame_index, session] {
      if (session == session_.load() && notified_frame_index_ != frame_index)
        TrackFrame(0, frame_index);
    });
  });
}

bool VlcMediaPlayer::VideoStartPending() {
  // Before the first picture the frame rate may not be known yet: any
  // video track of the input has its decoder.
  return media_player_ != nullptr && SharedVlcInstance().frame_stamps &&
         !VideoStartRead(media_player_) && libvlc_video_get_track_count(media_player_) > 0;
}

void VlcMediaPlayer::AwaitVideoStart() {
  QORA_ASSERT_ON_LOOP(loop_);
  if (VideoStartPending())
    loop_.ServeUntil([&] { return !VideoStartPending(); }, kVideoStartBudget);
}

void VlcMediaPlayer::AfterVideoStart(std::function<void()> seek, int polls_left) {
  QORA_ASSERT_ON_LOOP(loop_);
  constexpr std::chrono::milliseconds kPoll(2);
  if (polls_left < 0) polls_left = static_cast<int>(kVideoStartBudget / kPoll);
  if (polls_left == 0 || !VideoStartPending()) {
    seek();
    return;
  }
  const uint64_t session = session_.load();
  loop_.PostAfter(kPoll, [this, seek, polls_left, session] {
    if (session == session_.load()) AfterVideoStart(seek, polls_left - 1);
  });
}

void VlcMediaPlayer::PauseAndSeek(uint64_t position) {
  QORA_ASSERT_ON_LOOP(loop_);
  Pause();
  // A seek made while libvlc still carries out the pause, from playing,
  // left the player showing the picture of the pause for every later seek.
  // The Paused report is an event, handled by the loop while it waits.
  if (pause_pending_) loop_.ServeUntil([&] { return !pause_pending_; }, kBufferingSeekBudget);
  SeekToPosition(position);
}

// A paused decoder decodes after a seek's flush only as far as libvlc lets
// it: one picture per seek, granted at the flush. A picture decoded before
// the seek but queued after libvlc granted it (the decoder was still
// waiting for the end of the play's buffering when the pause and the seek
// came) uses the grant up, and the decoder then stays idle behind the
// flush: nothing is shown (the module tells such a flush; a decoder merely
// slow to start must not see its seek made again, whose flush would find
// the grant unused and add none). Made again (once), the seek's flush grants
// another; made as a whole, so that in the media's last stretch it ends the
// buffering its first try left first.
void VlcMediaPlayer::WatchPausedSeek(int64_t aim, int32_t frame, uint64_t session, int polls,
                                     int idle) {
  loop_.PostAfter(kIdlePoll, [this, aim, frame, session, polls, idle] {
    if (session != session_.load() || media_player_ == nullptr || exact_aim_ != aim ||
        polls >= kWatchPollsMax || ReadAim(media_player_) >= aim ||
        libvlc_media_player_get_state(media_player_) != libvlc_Paused)
      return;
    const int idle_now = FlushedAim(media_player_) >= aim ? idle + 1 : 0;
    if (idle_now < kIdlePollsMax) {
      WatchPausedSeek(aim, frame, session, polls + 1, idle_now);
      return;
    }
    QORA_LOG_DEBUG() << "VlcMediaPlayer::WatchPausedSeek: decoder idle after the flush, seek to"
                     << frame << "made again, player uuid : " << LogText(player_uuid_);
    redoing_seek_ = true;
    SeekToFrame(frame);
    redoing_seek_ = false;
  });
}

void VlcMediaPlayer::SeekToFrame(int32_t frame_index) {
  QORA_ASSERT_ON_LOOP(loop_);
  if (media_player_ == nullptr) return;
  AwaitVideoStart();
  // A seek right after a pause (mediaPause with a frame) is a paused seek:
  // made while libvlc still carries out the pause, it read to the end of
  // the stream and showed nothing now and then.
  // The Paused report is an event, handled by the loop while it waits.
  if (pause_pending_) loop_.ServeUntil([&] { return !pause_pending_; }, kBufferingSeekBudget);
  EndStuckBuffering();
  // The frame tracking counts frames of this length from stamp 0.
  const int64_t interval = std::llround(1e6 / static_cast<double>(fps_));
  const int64_t start = static_cast<int64_t>(frame_index - 1) * interval;
  // libvlc's seek must not end its preroll after the frame's first instant
  // (in a container without frame durations its decoder would drop the
  // frame): an eighth of a frame early, in libvlc's milliseconds, and by the
  // media's seek lead earlier still, so that its reader starts at the
  // frame's own key frame. The decoder drops what comes before the frame.
  // Stamps count from the video's first picture; libvlc's times from the
  // media's start, which can be earlier (sound first).
  const int64_t video_start = VideoStartUs(media_player_);
  const auto seek_time_ms = [&](int64_t lead) {
    return std::max<int64_t>(
        0, (video_start + start - std::max<int64_t>(0, lead) - interval / 8) / 1000);
  };
  int64_t time_ms = seek_time_ms(SeekLeadUs(media_player_));
  // libvlc reads its caching time past the seek's time before it shows
  // anything; within a frame of the end that reading meets the end. Such a
  // seek starts before every block presented before the frame and decoded
  // after it (stamp_channel.h).
  const int64_t length_ms = GetDuration();
  const bool reads_to_end =
      length_ms > 0 && time_ms + SeekCachingMs(media_player_) + interval / 1000 >= length_ms;
  if (reads_to_end)
    time_ms = std::min(time_ms, seek_time_ms(SeekGapUs(media_player_)));
  // A seek made while libvlc still buffers after the last one keeps that
  // buffering, and libvlc's decoder owner holds the seek's picture until it
  // ends (and lets later pictures of the seek through with it: a seek to 1
  // showed 3); paused, a buffering whose reading met the end never ends
  // (the last frame sought right after the second showed nothing). A paused
  // seek waits for the buffering to end first.
  if (buffering_level_ < 100.0f &&
      libvlc_media_player_get_state(media_player_) == libvlc_Paused)
    WaitBufferingEnd(buffering_done_);
  exact_aim_ =
      AimFrameSeek(media_player_, start - interval / 2, start + interval / 2, reads_to_end);
  exact_reads_to_end_ = reads_to_end;
  exact_frame_ = frame_index;
  NoteSeekForSteps();
  libvlc_media_player_set_time(media_player_, time_ms);
  if (!redoing_seek_ && libvlc_media_player_get_state(media_player_) == libvlc_Paused)
    WatchPausedSeek(exact_aim_, frame_index, session_.load(), 0, 0);
  QORA_LOG_DEBUG() << "VlcMediaPlayer::SeekToFrame:" << frame_index << "at"
                   << static_cast<qint64>(time_ms) << "ms, buffering"
                   << buffering_level_ << "%, player uuid : " << LogText(player_uuid_);
}

}  // namespace qora
