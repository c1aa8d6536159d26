// What a player does for each event of its libvlc media player: log it,
// keep state, open-mode actions, loop counting and play-range checks in
// step, tell the host, and end in OnFilterEvents with the event's code.
// libvlc raises events on its threads; the callback copies each one and
// the player's loop handles it.
#include <chrono>
#include <string>
#include <utility>

#include "logging/log.h"
#include "logging/log_text.h"
#include "monitor/log_routing.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// An end of media further than this from the length is not believed.
constexpr int64_t kEndToleranceMs = 2000;
// Early ends in a row, with no more than kEndToleranceMs played between them,
// after which the next early end is taken as the end: libvlc reports an
// unplayable or cut file as an early end at every restart, and the list
// player would start it again for ever.
constexpr int32_t kEarlyEndsBeforeGivingUp = 3;
// A play range ending at the media's end also ends this close to it, since
// libvlc may report no time change at the very end.
constexpr int64_t kNearEndMs = 400;
// The events libvlc's input raises whose handling must come before the
// input goes on: the open modes' pause and seek (Playing, the first
// position), the list player's mode at an end, a play range's end.
bool WaitsForHandling(libvlc_event_type_t type) {
  return type == libvlc_MediaPlayerPlaying || type == libvlc_MediaPlayerEndReached ||
         type == libvlc_MediaPlayerPositionChanged || type == libvlc_MediaPlayerTimeChanged;
}

// How long an input's callback waits at most for the loop to handle its
// event. Longer for Playing: the capture's video callbacks must be set
// before libvlc makes the video output, and reading the video track
// (parsing the media) takes a while on a loaded machine.
constexpr std::chrono::milliseconds kHandoverWait(100);
constexpr std::chrono::milliseconds kPlayingHandoverWait(2000);
// How long after the pause of open mode 2 its seek is made (OnPositionChanged).
constexpr std::chrono::milliseconds kSeekAfterPauseDelay(50);

}  // namespace

void VlcMediaPlayer::VlcEvents(const libvlc_event_t* event, void* data) {
  auto* player = static_cast<VlcMediaPlayer*>(data);
  if (player == nullptr) {
    QORA_LOG_CRITICAL() << "VlcEvents: player is null! player_uuid: " << "";
    return;
  }
  // libvlc delivers Stopped inside its stop, on the loop's thread, with
  // the media player's lock held: the stop handles it once libvlc returns.
  if (event->type == libvlc_MediaPlayerStopped && player->loop_.IsCurrent() &&
      player->stopping_) {
    player->stopped_seen_ = true;
    return;
  }
  EventCopy copy{event->type, 0.0f, 0, player->session_.load(), std::string()};
  if (event->type == libvlc_MediaPlayerBuffering)
    copy.buffering = event->u.media_player_buffering.new_cache;
  if (event->type == libvlc_MediaParsedChanged)
    copy.parsed_status = event->u.media_parsed_changed.new_status;
  if (event->type == libvlc_MediaPlayerSnapshotTaken &&
      event->u.media_player_snapshot_taken.psz_filename != nullptr)
    copy.snapshot_file = event->u.media_player_snapshot_taken.psz_filename;
  if (event->type == libvlc_MediaPlayerEndReached) player->JudgeEnd(copy);
  if (event->type == libvlc_MediaPlayerEncounteredError) {
    copy.unreadable = true;
    copy.reason = InputErrorsOfThisThread();
  }
  EventHandover& handover = player->handover_;
  uint64_t number = 0;
  bool posted = false;
  {
    // Numbered and posted together, so that numbers follow the loop's order.
    std::lock_guard<std::mutex> lock(handover.mutex);
    number = ++handover.events_posted;
    posted = player->loop_.Post([player, copy = std::move(copy), number] {
      player->HandleEvent(copy);
      EventHandover& handover = player->handover_;
      std::lock_guard<std::mutex> lock(handover.mutex);
      handover.events_handled = number;
      handover.handled.notify_all();
    });
  }
  // Raised inside a libvlc call of the loop's own (a snapshot): handled
  // once that call returns. Only the input's events whose handling must
  // come before libvlc goes on are waited for: a snapshot's report comes
  // from the video output while the loop waits in libvlc for that output.
  if (!posted || player->loop_.IsCurrent() || !WaitsForHandling(event->type)) return;
  // Bounded: the loop may be inside a libvlc call that waits, through
  // libvlc's own locks, for this very thread (a snapshot while the input
  // reports a time); the event is then handled once the loop gets to it.
  std::unique_lock<std::mutex> lock(handover.mutex);
  const auto bound =
      event->type == libvlc_MediaPlayerPlaying ? kPlayingHandoverWait : kHandoverWait;
  handover.handled.wait_for(lock, bound, [&] {
    return handover.waits_off || handover.events_handled >= number;
  });
}

void VlcMediaPlayer::SetEventWaits(bool on) {
  std::unique_lock<std::mutex> lock(handover_.mutex);
  handover_.waits_off = !on;
  handover_.handled.notify_all();
  // What an end's judging needs (the input's lock, the list player's) is
  // free while the loop is here, so the wait ends.
  if (!on) handover_.handled.wait(lock, [this] { return handover_.ends_in_judging == 0; });
}

void VlcMediaPlayer::HandleEvent(const EventCopy& event) {
  QORA_ASSERT_ON_LOOP(loop_);
  if (event.session != session_.load()) return;
  const char* uuid = player_uuid_.c_str();
  switch (event.type) {
    case libvlc_MediaMetaChanged:
      QORA_LOG_DEBUG() << "Media Meta Changed. player_uuid: " << LogText(uuid);
      OnFilterEvents(kEventOther);
      break;
    case libvlc_MediaParsedChanged:
      QORA_LOG_DEBUG() << "Player Media Parsed Changed. player_uuid: " << LogText(uuid)
                       << ", new_status: " << event.parsed_status;
      if (event.parsed_status == libvlc_media_parsed_status_done) UpdateVideoInfo(false);
      OnFilterEvents(kEventMediaParsedChanged);
      break;
    case libvlc_MediaPlayerOpening:
      QORA_LOG_DEBUG() << "Player Opening. player_uuid: " << LogText(uuid);
      SetState(kStateOpening, 0);
      JoinLogRouting();
      WatchSource();
      OnFilterEvents(kEventOpening);
      break;
    case libvlc_MediaPlayerBuffering:
      QORA_LOG_DEBUG() << "Player Buffering. player_uuid: " << LogText(uuid)
                       << ", cache:" << event.buffering;
      buffering_level_ = event.buffering;
      if (event.buffering >= 100.0f) ++buffering_done_;
      SetState(kStateBuffering, 0);
      OnFilterEvents(kEventBuffering);
      break;
    case libvlc_MediaPlayerPlaying:
      OnPlaying();
      break;
    case libvlc_MediaPlayerPaused:
      QORA_LOG_DEBUG() << "Player paused. player_uuid: " << LogText(uuid);
      pause_pending_ = false;
      SetState(kStatePaused, 0);
      QORA_LOG_DEBUG() << "VlcEvents: media player paused, current position percentage: "
                       << GetPositionPercentage()
                       << ", current pos: " << static_cast<quint64>(GetPosition())
                       << ", player_uuid: " << LogText(uuid);
      OnFilterEvents(kEventPaused);
      break;
    case libvlc_MediaPlayerStopped:
      OnStopped();
      break;
    case libvlc_MediaPlayerEndReached:
      OnEndReached(event);
      break;
    case libvlc_MediaPlayerTimeChanged:
      OnTimeChanged();
      break;
    case libvlc_MediaPlayerPositionChanged:
      OnPositionChanged();
      break;
    case libvlc_MediaPlayerSnapshotTaken:
      OnSnapshotTaken(event.snapshot_file);
      break;
    case libvlc_MediaPlayerEncounteredError:
      OnReadFailed(event.reason);
      OnFilterEvents(kEventOther);
      break;
    case libvlc_MediaPlayerMuted:
      QORA_LOG_DEBUG() << "Player Muted. player_uuid: " << LogText(uuid);
      OnFilterEvents(kEventMuted);
      break;
    case libvlc_MediaPlayerUnmuted:
      QORA_LOG_DEBUG() << "Player Unmuted. player_uuid: " << LogText(uuid);
      OnFilterEvents(kEventUnmuted);
      break;
    default:
      OnFilterEvents(kEventOther);
      break;
  }
}

void VlcMediaPlayer::OnStopped() {
  QORA_ASSERT_ON_LOOP(loop_);
  QORA_LOG_DEBUG() << "Player stopped. player_uuid: " << LogText(player_uuid_);
  // libvlc stops an input it could not read: the error is what the host
  // keeps.
  if (!read_failed_) SetState(kStateStopped, 0);
  OnFilterEvents(kEventStopped);
}

void VlcMediaPlayer::OnReadFailed(const std::string& reason) {
  QORA_ASSERT_ON_LOOP(loop_);
  if (read_failed_) return;
  read_failed_ = true;
  QORA_LOG_CRITICAL() << "VlcMediaPlayer: player_uuid: " << LogText(player_uuid_)
                      << ", cannot read " << LogText(location_) << ":"
                      << LogText(reason.empty() ? "libvlc gave no reason" : reason);
  SetState(kStateError, 0);
}

void VlcMediaPlayer::OnPlaying() {
  QORA_ASSERT_ON_LOOP(loop_);
  const char* uuid = player_uuid_.c_str();
  QORA_LOG_DEBUG() << "Player playing. player_uuid: " << LogText(uuid);
  play_pending_ = false;
  // A capture reads the tracks libvlc's input has opened: parsing the media
  // again costs a fetch more than its frames.
  if (video_width_ == 0 || video_height_ == 0) UpdateVideoInfo(!CapturesFrames());
  // A play after a stop; libvlc makes the video output only after this.
  if (open_param_.fetch_frames && !frame_capture_ctx_) FetchFirstFrame();
  NoteCaptureSize();
  // The seeks of an open wait for the frame-stamp module to read where the
  // video starts, which a seek before the media's first block hides.
  if (open_mode_ == kOpenPauseAtPosition) {
    if (open_param_.valid) {
      AfterVideoStart([this] { MakeOpenSeek([this] { PauseAndSeek(open_param_.from_position); }); });
    } else {
      Pause();
    }
    open_mode_ = kOpenPlay;
  } else if (open_mode_ == kOpenPlay && open_param_.valid && seek_on_play_) {
    seek_on_play_ = false;
    if (!CapturesFrames()) {
      AfterVideoStart([this] { MakeOpenSeek([this] { SeekToPosition(open_param_.from_position); }); });
    } else {
      // At once: a capture keeps every picture at or after the position,
      // and the ones played while a seek waited would be taken first.
      MakeOpenSeek([this] {
        if (open_param_.from_position > 0) SeekForCapture(open_param_.from_position);
      });
    }
  }
  QORA_LOG_DEBUG() << "VlcEvents: media player playing, current position percentage: "
                   << GetPositionPercentage()
                   << ", current pos: " << static_cast<quint64>(GetPosition())
                   << ", player_uuid: " << LogText(uuid);
  SetState(kStatePlaying, 0);
  OnFilterEvents(kEventPlaying);
}

void VlcMediaPlayer::JudgeEnd(EventCopy& end) {
  // The list player decides whether to start the media again once libvlc's
  // report has passed this player's callback (its own listener comes after,
  // being attached anew at each start). The loop may be late under load:
  // then the media restarted after its last play, and the time and length
  // read on the loop were the restart's. So the end is judged here, with
  // the input's own time, and the list player told at once. The chain read
  // here is the one whose events come: Open makes it before attaching them
  // and stops the old one, whose reports then have ended, first.
  if (media_player_ == nullptr || list_player_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(handover_.mutex);
    if (handover_.waits_off) {
      // The loop is stopping the media: it holds the input's lock and
      // waits for this callback, so the input's time cannot be read. The
      // end is the stop's, and the media must not start again after it.
      libvlc_media_list_player_set_playback_mode(list_player_, libvlc_playback_mode_default);
      return;
    }
    ++handover_.ends_in_judging;
  }
  struct Judged {
    EventHandover& handover;
    ~Judged() {
      std::lock_guard<std::mutex> lock(handover.mutex);
      --handover.ends_in_judging;
      handover.handled.notify_all();
    }
  } judged{handover_};
  end.end_time = libvlc_media_player_get_time(media_player_);
  const libvlc_time_t length = libvlc_media_player_get_length(media_player_);
  end.end_length = length == -1 ? 0 : length;
  if (end.end_length == 0 && HasNothingToPlay()) {
    // Not a media (random bytes, a cut header, an empty folder): libvlc
    // found no stream in it and ends at once, every time it is started.
    end.unreadable = true;
    end.reason = InputErrorsOfThisThread();
    if (end.reason.empty()) end.reason = "no audio or video stream in it";
    libvlc_media_list_player_set_playback_mode(list_player_, libvlc_playback_mode_default);
    return;
  }
  if (end.end_length - end.end_time > kEndToleranceMs && network_source_) {
    // The connection ended before the media did (a server gone, a link
    // cut): a source that failed, not an end; started again it would play
    // from the start, or fail to connect.
    end.unreadable = true;
    end.reason = "the stream ended at " + std::to_string(end.end_time) + " ms of " +
                 std::to_string(end.end_length) + " ms";
    const std::string errors = InputErrorsOfThisThread();
    if (!errors.empty()) end.reason += "; " + errors;
    libvlc_media_list_player_set_playback_mode(list_player_, libvlc_playback_mode_default);
    return;
  }
  if (end.end_length - end.end_time > kEndToleranceMs) {
    end.early_ends = ++early_ends_in_a_row_;
    // Not an end: the list player starts the media again.
    if (end.early_ends < kEarlyEndsBeforeGivingUp) return;
  }
  early_ends_in_a_row_ = 0;
  end.end_believed = true;
  end.end_is_last = loop_count_-- <= 1;
  // Once the loop count is used up, leaving loop mode here is what keeps
  // the last picture on screen: stopping a restart afterwards cannot, as a
  // paused restart shows an early frame and a seek to its end ends it
  // again, round after round.
  libvlc_media_list_player_set_playback_mode(
      list_player_, end.end_is_last ? libvlc_playback_mode_default : libvlc_playback_mode_loop);
}

bool VlcMediaPlayer::HasNothingToPlay() const {
  libvlc_media_t* media = libvlc_media_player_get_media(media_player_);
  if (media == nullptr) return false;
  libvlc_media_track_t** tracks = nullptr;
  const unsigned track_count = libvlc_media_tracks_get(media, &tracks);
  if (tracks != nullptr) libvlc_media_tracks_release(tracks, track_count);
  int item_count = 0;
  if (libvlc_media_list_t* items = libvlc_media_subitems(media)) {
    item_count = libvlc_media_list_count(items);
    libvlc_media_list_release(items);
  }
  libvlc_media_release(media);
  return track_count == 0 && item_count == 0;
}

void VlcMediaPlayer::OnEndReached(const EventCopy& end) {
  QORA_ASSERT_ON_LOOP(loop_);
  const char* uuid = player_uuid_.c_str();
  QORA_LOG_DEBUG() << "Player end reached. get time: " << end.end_time
                   << ", duration: " << end.end_length << ", player_uuid : " << LogText(uuid);
  if (end.unreadable) {
    OnReadFailed(end.reason);
    OnFilterEvents(kEventOther);
    return;
  }
  if (!end.end_believed) {
    QORA_LOG_WARNING() << "Ignore libvlc_MediaPlayerEndReached. player_uuid : " << LogText(uuid);
    OnFilterEvents(kEventOther);
    return;
  }
  if (end.early_ends >= kEarlyEndsBeforeGivingUp)
    QORA_LOG_WARNING() << "Accept libvlc_MediaPlayerEndReached after" << kEarlyEndsBeforeGivingUp
                       << "early ends in a row. player_uuid : " << LogText(uuid);
  SetState(kStateEnded, 0);
  first_open_ = false;
  LeaveLogRouting();
  stop_at_end_ = end.end_is_last;
  QORA_LOG_INFO() << "qora::VlcMediaPlayer::OnPlayToEnd" << 916
                  << ", auto repeat: " << stop_at_end_ << " ,player uuid: " << LogText(uuid);
  OnFilterEvents(kEventEnded);
}

void VlcMediaPlayer::OnTimeChanged() {
  QORA_ASSERT_ON_LOOP(loop_);
  const int64_t time = GetTime();
  const int64_t duration = static_cast<int64_t>(GetDuration());
  QORA_LOG_DEBUG() << "Player time changed. time: " << time << ", duration: " << duration
                   << ", player_uuid: " << LogText(player_uuid_);
  // The media really plays: an early end after this is a first one again.
  if (time > kEndToleranceMs) early_ends_in_a_row_ = 0;
  const bool near_end = static_cast<uint64_t>(duration) == GetPlayParam().end_position &&
                        duration - time < kNearEndMs;
  CheckAndApplyPlayMode(static_cast<uint64_t>(time), near_end);
  OnFilterEvents(kEventTimeChanged);
}

void VlcMediaPlayer::OnPositionChanged() {
  QORA_ASSERT_ON_LOOP(loop_);
  const uint64_t position = GetPosition();
  if (frame_capture_ctx_) {
    frame_capture_ctx_->reported_position.store(position);
    frame_capture_ctx_->reported_fraction.store(GetPositionPercentage());
  }
  QORA_LOG_DEBUG() << "Player position changed. position: " << static_cast<quint64>(position)
                   << ", player_uuid: " << LogText(player_uuid_);
  if (open_mode_ == kOpenPauseAtFirstPosition && position != 0) {
    Pause();
    // libvlc quirk: here the decoder is running ahead of the screen, and a
    // seek made right after the pause races it. In about half of the runs
    // measured the window then kept the picture of the pause, or showed a
    // picture decoded before the seek, while the position read the target.
    // Made once the pause has settled, the paused seek shows its target.
    const uint64_t target = open_param_.valid ? open_param_.from_position : 0;
    const uint64_t session = session_.load();
    loop_.PostAfter(kSeekAfterPauseDelay, [this, target, session] {
      if (session == session_.load()) MakeOpenSeek([this, target] { SeekToPosition(target); });
    });
    open_mode_ = kOpenPlay;
  }
  TellHost([this, position = GetPosition()](IMPEngineEventHandler& handler) {
    handler.onPositionChanged(player_uuid_.c_str(), position);
  });
  OnFilterEvents(kEventPositionChanged);
}

void VlcMediaPlayer::OnSnapshotTaken(const std::string& file) {
  QORA_ASSERT_ON_LOOP(loop_);
  QORA_LOG_DEBUG() << "Player Snapshot Taken. position percentage: "
                   << GetPositionPercentage() << ", player_uuid: " << LogText(player_uuid_);
  // libvlc tells every player of the process of every snapshot written:
  // only the file this player gave libvlc is its own.
  const uint64_t id = SnapshotOfFile(file);
  if (id != 0) {
    // A synchronous snapshot is finished by its TakeSnapshot, which waits.
    PendingSnapshot& shot = snapshots_.at(id);
    if (shot.sync)
      shot.written = true;
    else
      FinishAsyncSnapshot(id);
  }
  OnFilterEvents(kEventOther);
}

}  // namespace qora
