// Construction and destruction of a player, its share of the libvlc
// instance, and its subscription to libvlc's events.
#include <string>
#include <vector>

#include "logging/log.h"
#include "logging/log_text.h"
#include "monitor/log_routing.h"
#include "player/vlc_instance.h"
#include "player/vlc_media_player.h"
#include "platform/platform.h"

namespace qora {

const libvlc_event_type_t VlcMediaPlayer::kSubscribedEvents[14] = {
    libvlc_MediaPlayerTimeChanged,
    libvlc_MediaPlayerOpening,
    libvlc_MediaPlayerBuffering,
    libvlc_MediaPlayerPlaying,
    libvlc_MediaPlayerPaused,
    libvlc_MediaPlayerStopped,
    libvlc_MediaPlayerEndReached,
    // Time changes are subscribed twice: each reaches VlcEvents twice.
    libvlc_MediaPlayerTimeChanged,
    libvlc_MediaPlayerPositionChanged,
    libvlc_MediaPlayerMuted,
    libvlc_MediaPlayerUnmuted,
    libvlc_MediaPlayerSnapshotTaken,
    libvlc_MediaParsedChanged,
    // A media that cannot be read ends here, not in an end of media.
    libvlc_MediaPlayerEncounteredError,
};

VlcMediaPlayer::VlcMediaPlayer(const char* player_uuid, NativeWindow window,
                               IMPEngineEventHandler* handler,
                               bool filter_events, Sound sound)
    : IMediaPlayer(player_uuid, window, handler, filter_events),
      loop_(("qora " + player_uuid_).c_str()),
      sound_(sound) {
  const char* uuid = player_uuid_.c_str();
  QORA_LOG_DEBUG() << "VlcMediaPlayer::VlcMediaPlayer: player_uuid: " << LogText(uuid);

  VlcInstance& shared = SharedVlcInstance();
  std::lock_guard<std::mutex> lock(shared.mutex);
  // Counted also when creation fails: while players live, no later one
  // tries again.
  if (shared.users++ == 0) {
    // The video output's argument stays first.
    std::vector<const char*> arguments{platform::VideoOutputArgument()};
    const std::vector<std::string> stamps = FrameStampArguments();
    shared.frame_stamps = !stamps.empty();
    for (const std::string& stamp : stamps) arguments.push_back(stamp.c_str());
    for (const std::string& extra : ExtraInstanceArguments())
      arguments.push_back(extra.c_str());
    shared.instance = libvlc_new(static_cast<int>(arguments.size()), arguments.data());
    if (shared.instance != nullptr) {
      QORA_LOG_DEBUG() << "VlcMediaPlayer::VlcMediaPlayer: player_uuid: "
                       << LogText(uuid) << ", libvlc_new successfully!";
      // The callback serves every player of the instance and needs none of
      // them: it stays until libvlc_release, whichever player goes first.
      libvlc_log_set(shared.instance, VlcLogCallback, nullptr);
      RouteFfmpegLog(true);
      RouteSoundLibraryLog(true);
      QORA_LOG_DEBUG() << "VlcMediaPlayer::VlcMediaPlayer: player_uuid: " << LogText(uuid)
                       << ", libvlc_log_set called!";
    } else {
      QORA_LOG_CRITICAL() << "VlcMediaPlayer::VlcMediaPlayer: player_uuid: "
                          << LogText(uuid) << ", libvlc_new failed!";
    }
  }
  viewpoint_ = libvlc_video_new_viewpoint();
}

VlcMediaPlayer::~VlcMediaPlayer() {
  const char* uuid = player_uuid_.c_str();
  QORA_LOG_DEBUG() << "VlcMediaPlayer::~VlcMediaPlayer: player_uuid: " << LogText(uuid);

  RunAtTop([&] {
    // libvlc runs event callbacks under the event manager's lock, so once
    // detached no callback is running or will run on this player; none may
    // wait for the loop meanwhile.
    SetEventWaits(false);
    DetachEvents();
    StopOnLoop();
    SetEventWaits(false);
    LeaveLogRouting();
    ReleaseVLCCallbackContext();
    if (viewpoint_ != nullptr) libvlc_free(viewpoint_);
    viewpoint_ = nullptr;
    if (media_player_ != nullptr) libvlc_media_player_release(media_player_);
    media_player_ = nullptr;
    if (media_list_ != nullptr) libvlc_media_list_release(media_list_);
    media_list_ = nullptr;
    if (list_player_ != nullptr) libvlc_media_list_player_release(list_player_);
    list_player_ = nullptr;
    if (tracks_ != nullptr) libvlc_media_tracks_release(tracks_, track_count_);
    tracks_ = nullptr;
    // Tasks still queued belong to what was played.
    ++session_;
  });
  // Runs what is still queued (a stop asked from a handler among them) and
  // ends the thread.
  loop_.Shutdown();

  VlcInstance& shared = SharedVlcInstance();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (--shared.users == 0) {
    if (shared.instance != nullptr) {
      libvlc_release(shared.instance);
      // libvlc's threads have ended: none is in the callbacks any more.
      RouteFfmpegLog(false);
      RouteSoundLibraryLog(false);
    }
    shared.instance = nullptr;
    QORA_LOG_DEBUG() << "VlcMediaPlayer::~VlcMediaPlayer: player_uuid: " << LogText(uuid)
                     << ", libvlc_release called!";
  }
}

void VlcMediaPlayer::SetRenderWindow(NativeWindow window) {
  OnLoop([&] { IMediaPlayer::SetRenderWindow(window); });
}

void VlcMediaPlayer::SetLoopCount(int32_t loop_count) {
  OnLoop([&] { IMediaPlayer::SetLoopCount(loop_count); });
}

int32_t VlcMediaPlayer::GetState() {
  return OnLoop([&]() -> int32_t {
    // After a failed read libvlc reads its stopped input as ended.
    if (media_player_ != nullptr && !read_failed_)
      state_ = static_cast<int32_t>(libvlc_media_player_get_state(media_player_));
    return state_;
  });
}

void VlcMediaPlayer::AttachEvents() {
  QORA_LOG_DEBUG() << "VlcMediaPlayer::VlcEventsAttach. player uuid: "
                   << LogText(player_uuid_);
  if (media_player_ == nullptr) return;
  libvlc_event_manager_t* events = libvlc_media_player_event_manager(media_player_);
  for (libvlc_event_type_t type : kSubscribedEvents)
    libvlc_event_attach(events, type, VlcEvents, this);
}

void VlcMediaPlayer::DetachEvents() {
  QORA_LOG_DEBUG() << "VlcMediaPlayer::VlcEventsDetach. player uuid: "
                   << LogText(player_uuid_);
  if (media_player_ == nullptr) return;
  libvlc_event_manager_t* events = libvlc_media_player_event_manager(media_player_);
  for (libvlc_event_type_t type : kSubscribedEvents)
    libvlc_event_detach(events, type, VlcEvents, this);
}

}  // namespace qora
