// What a player does for each event of its libvlc media player: log it,
// keep state, open-mode actions, loop counting and play-range checks in
// step, tell the host, and end in OnFilterEvents with the event's code.
// Runs on the thread libvlc raises the event on, without a player lock.
#include <chrono>
#include <memory>

#include <QFile>
#include <QString>

#include "logging/log.h"
#include "logging/log_text.h"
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
// How long after the pause of open mode 2 its seek is made (OnPositionChanged).
constexpr std::chrono::milliseconds kSeekAfterPauseDelay(50);

}  // namespace

bool VlcMediaPlayer::BeginEvent() {
  std::lock_guard<std::mutex> lock(events_mutex_);
  if (stopping_) return false;
  ++events_in_flight_;
  return true;
}

void VlcMediaPlayer::EndEvent() {
  std::lock_guard<std::mutex> lock(events_mutex_);
  if (--events_in_flight_ == 0) events_idle_.notify_all();
}

void VlcMediaPlayer::HoldEvents() {
  std::unique_lock<std::mutex> lock(events_mutex_);
  stopping_ = true;
  events_idle_.wait(lock, [this] { return events_in_flight_ == 0; });
}

void VlcMediaPlayer::ReleaseEvents() {
  std::lock_guard<std::mutex> lock(events_mutex_);
  stopping_ = false;
}

void VlcMediaPlayer::VlcEvents(const libvlc_event_t* event, void* data) {
  auto* player = static_cast<VlcMediaPlayer*>(data);
  if (player == nullptr) {
    QORA_LOG_CRITICAL() << "VlcEvents: player is null! player_uuid: " << "";
    return;
  }
  // Stopped arrives inside Stop itself; everything else waits for no stop.
  struct Admission {
    VlcMediaPlayer* player;
    bool admitted;
    ~Admission() {
      if (admitted) player->EndEvent();
    }
  };
  const bool counted = event->type != libvlc_MediaPlayerStopped;
  const Admission admission{player, counted && player->BeginEvent()};
  if (counted && !admission.admitted) return;
  std::string uuid_copy;
  player->GetPlayerUuid(uuid_copy);
  const char* uuid = uuid_copy.c_str();

  switch (event->type) {
    case libvlc_MediaMetaChanged:
      QORA_LOG_DEBUG() << "Media Meta Changed. player_uuid: " << LogText(uuid);
      player->OnFilterEvents(kEventOther);
      break;
    case libvlc_MediaParsedChanged: {
      const int status = event->u.media_parsed_changed.new_status;
      QORA_LOG_DEBUG() << "Player Media Parsed Changed. player_uuid: " << LogText(uuid)
                       << ", new_status: " << status;
      if (status == libvlc_media_parsed_status_done) player->UpdateVideoInfo(false);
      player->OnFilterEvents(kEventMediaParsedChanged);
      break;
    }
    case libvlc_MediaPlayerOpening:
      QORA_LOG_DEBUG() << "Player Opening. player_uuid: " << LogText(uuid);
      player->SetState(kStateOpening, 0);
      player->JoinLogRouting();
      player->OnFilterEvents(kEventOpening);
      break;
    case libvlc_MediaPlayerBuffering:
      QORA_LOG_DEBUG() << "Player Buffering. player_uuid: " << LogText(uuid) << ", cache:" << event->u.media_player_buffering.new_cache;
      player->buffering_level_.store(event->u.media_player_buffering.new_cache);
      if (event->u.media_player_buffering.new_cache >= 100.0f) ++player->buffering_done_;
      player->SetState(kStateBuffering, 0);
      player->OnFilterEvents(kEventBuffering);
      break;
    case libvlc_MediaPlayerPlaying:
      player->OnPlaying();
      break;
    case libvlc_MediaPlayerPaused:
      QORA_LOG_DEBUG() << "Player paused. player_uuid: " << LogText(uuid);
      player->pause_pending_.store(false);
      player->SetState(kStatePaused, 0);
      QORA_LOG_DEBUG() << "VlcEvents: media player paused, current position percentage: "
                       << player->GetPositionPercentage()
                       << ", current pos: " << static_cast<quint64>(player->GetPosition())
                       << ", player_uuid: " << LogText(uuid);
      player->OnFilterEvents(kEventPaused);
      break;
    case libvlc_MediaPlayerStopped:
      // Delivered inside libvlc_media_player_stop with the player's lock
      // held: nothing here may call this media player.
      QORA_LOG_DEBUG() << "Player stopped. player_uuid: " << LogText(uuid);
      player->SetState(kStateStopped, 0);
      player->OnFilterEvents(kEventStopped);
      break;
    case libvlc_MediaPlayerEndReached:
      player->OnEndReached();
      break;
    case libvlc_MediaPlayerTimeChanged:
      player->OnTimeChanged();
      break;
    case libvlc_MediaPlayerPositionChanged:
      player->OnPositionChanged();
      break;
    case libvlc_MediaPlayerSnapshotTaken:
      player->OnSnapshotTaken();
      break;
    case libvlc_MediaPlayerMuted:
      QORA_LOG_DEBUG() << "Player Muted. player_uuid: " << LogText(uuid);
      player->OnFilterEvents(kEventMuted);
      break;
    case libvlc_MediaPlayerUnmuted:
      QORA_LOG_DEBUG() << "Player Unmuted. player_uuid: " << LogText(uuid);
      player->OnFilterEvents(kEventUnmuted);
      break;
    default:
      player->OnFilterEvents(kEventOther);
      break;
  }
}

void VlcMediaPlayer::OnPlaying() {
  const char* uuid = player_uuid_.c_str();
  QORA_LOG_DEBUG() << "Player playing. player_uuid: " << LogText(uuid);
  play_pending_.store(false);
  if (video_width_ == 0 || video_height_ == 0) {
    UpdateVideoInfo(true);
    if (open_param_.fetch_frames) FetchFirstFrame();
  }
  if (open_mode_ == kOpenPauseAtPosition) {
    Pause();
    if (open_param_.valid) SetPosition(open_param_.from_position);
    open_mode_ = kOpenPlay;
  } else if (open_mode_ == kOpenPlay && open_param_.valid && seek_on_play_) {
    seek_on_play_ = false;
    SetPosition(open_param_.from_position);
  }
  QORA_LOG_DEBUG() << "VlcEvents: media player playing, current position percentage: "
                   << GetPositionPercentage()
                   << ", current pos: " << static_cast<quint64>(GetPosition())
                   << ", player_uuid: " << LogText(uuid);
  SetState(kStatePlaying, 0);
  OnFilterEvents(kEventPlaying);
}

void VlcMediaPlayer::OnEndReached() {
  const char* uuid = player_uuid_.c_str();
  const int64_t time = GetTime();
  const int64_t duration = static_cast<int64_t>(GetDuration());
  QORA_LOG_DEBUG() << "Player end reached. get time: " << time
                   << ", duration: " << duration << ", player_uuid : " << LogText(uuid);
  if (duration - time > kEndToleranceMs) {
    if (early_ends_in_a_row_.fetch_add(1) + 1 < kEarlyEndsBeforeGivingUp) {
      QORA_LOG_WARNING() << "Ignore libvlc_MediaPlayerEndReached. player_uuid : " << LogText(uuid);
      OnFilterEvents(kEventOther);
      return;
    }
    QORA_LOG_WARNING() << "Accept libvlc_MediaPlayerEndReached after" << kEarlyEndsBeforeGivingUp
                       << "early ends in a row. player_uuid : " << LogText(uuid);
  }
  early_ends_in_a_row_.store(0);
  SetState(kStateEnded, 0);
  first_open_.exchange(false);
  LeaveLogRouting();
  const int32_t loops = loop_count_.fetch_sub(1);
  const bool last = loops <= 1;
  stop_at_end_.exchange(last);
  // The list player decides on its own thread, after this callback, whether
  // to start the media again. Once the loop count is used up, leaving loop
  // mode here is what keeps the last picture on screen: stopping a restart
  // afterwards cannot, as a paused restart shows an early frame and a seek
  // to its end ends it again, round after round.
  libvlc_media_list_player_set_playback_mode(
      list_player_, last ? libvlc_playback_mode_default : libvlc_playback_mode_loop);
  QORA_LOG_INFO() << "qora::VlcMediaPlayer::OnPlayToEnd" << 916
                  << ", auto repeat: " << stop_at_end_.load() << " ,player uuid: " << LogText(uuid);
  OnFilterEvents(kEventEnded);
}

void VlcMediaPlayer::OnTimeChanged() {
  const int64_t time = GetTime();
  const int64_t duration = static_cast<int64_t>(GetDuration());
  QORA_LOG_DEBUG() << "Player time changed. time: " << time << ", duration: " << duration
                   << ", player_uuid: " << LogText(player_uuid_);
  // The media really plays: an early end after this is a first one again.
  if (time > kEndToleranceMs) early_ends_in_a_row_.store(0);
  const bool near_end = static_cast<uint64_t>(duration) == GetPlayParam().end_position &&
                        duration - time < kNearEndMs;
  CheckAndApplyPlayMode(static_cast<uint64_t>(time), near_end);
  OnFilterEvents(kEventTimeChanged);
}

void VlcMediaPlayer::OnPositionChanged() {
  const uint64_t position = GetPosition();
  reported_position_.store(position);
  reported_fraction_.store(GetPositionPercentage());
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
    if (auto self = weak_from_this().lock())
      workers_.Start(kSeekAfterPauseDelay, std::move(self),
                     [target](const std::shared_ptr<VlcMediaPlayer>& player) {
                       player->SetPosition(target);
                     });
    open_mode_ = kOpenPlay;
  }
  if (event_handler_ != nullptr)
    event_handler_->onPositionChanged(player_uuid_.c_str(), GetPosition());
  OnFilterEvents(kEventPositionChanged);
}

void VlcMediaPlayer::OnSnapshotTaken() {
  QORA_LOG_DEBUG() << "Player Snapshot Taken. position percentage: "
                   << GetPositionPercentage() << ", player_uuid: " << LogText(player_uuid_);
  // libvlc tells every player of the process of every snapshot written,
  // on the thread of the player whose snapshot it was.
  std::string path;
  bool sync = false;
  {
    std::lock_guard<std::mutex> lock(snapshot_mutex_);
    path = snapshot_path_;
    sync = snapshot_sync_;
  }
  if (!path.empty() && QFile::exists(QString::fromUtf8(path.c_str())) &&
      !snapshot_ready_.exchange(true) && !sync) {
    RotateSnapshot(path.c_str());
    if (event_handler_ != nullptr)
      event_handler_->onSnapshotTaken(player_uuid_.c_str(), path.c_str(), 0);
  }
  OnFilterEvents(kEventOther);
}

}  // namespace qora
