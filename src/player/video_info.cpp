// Video geometry (size, aspect ratio, crop, scale, 360-degree viewpoint) and
// media information (tracks, statistics).
#include "logging/log.h"
#include "logging/log_text.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// libvlc's text moves into the player's copy, so that the pointer handed out
// stays valid until the next call of the same getter.
const char* KeepText(char* text, std::string& copy) {
  if (text == nullptr) return nullptr;
  copy = text;
  // The text is libvlc's allocation, so libvlc's own free releases it, once the copy is made.
  libvlc_free(text);
  return copy.c_str();
}

}  // namespace

// The sizes go through locals, so the caller's width and height are written only on success and
// keep their old values on false.
bool VlcMediaPlayer::GetVideoSize(uint32_t num, uint32_t* width,
                                  uint32_t* height) {
  return OnLoop([&]() -> bool {
    if (media_player_ == nullptr) return false;
    unsigned w = 0, h = 0;
    if (libvlc_video_get_size(media_player_, num, &w, &h) != 0) return false;
    *width = w;
    *height = h;
    return true;
  });
}

// The text lives in a buffer separate from the crop geometry's, so asking for the crop leaves the
// pointer returned here valid.
const char* VlcMediaPlayer::GetVideoAspectRatio() {
  return OnLoop([&]() -> const char* {
    if (media_player_ == nullptr) return nullptr;
    return KeepText(libvlc_video_get_aspect_ratio(media_player_), aspect_ratio_);
  });
}

// True means only that a player was there to take the request: libvlc's setter returns nothing, so
// a ratio it cannot use gives true as well.
bool VlcMediaPlayer::SetVideoAspectRatio(const char* aspect_ratio) {
  return OnLoop([&]() -> bool {
    if (media_player_ == nullptr) return false;
    libvlc_video_set_aspect_ratio(media_player_, aspect_ratio);
    return true;
  });
}

const char* VlcMediaPlayer::GetVideoCropGeometry() {
  return OnLoop([&]() -> const char* {
    if (media_player_ == nullptr) return nullptr;
    return KeepText(libvlc_video_get_crop_geometry(media_player_), crop_geometry_);
  });
}

bool VlcMediaPlayer::SetVideoCropGeometry(const char* crop_geometry) {
  return OnLoop([&]() -> bool {
    if (media_player_ == nullptr) return false;
    libvlc_video_set_crop_geometry(media_player_, crop_geometry);
    return true;
  });
}

// 0 is also libvlc's value for fitting the picture to the window, so it does not tell a missing
// player from that mode.
float VlcMediaPlayer::GetVideoScale() {
  return OnLoop([&]() -> float {
    if (media_player_ == nullptr) return 0.0f;
    return libvlc_video_get_scale(media_player_);
  });
}

bool VlcMediaPlayer::SetVideoScale(float scale) {
  return OnLoop([&]() -> bool {
    if (media_player_ == nullptr) return false;
    libvlc_video_set_scale(media_player_, scale);
    return true;
  });
}

// The one viewpoint_ is reused, and its four fields are overwritten even when libvlc then refuses
// them. With absolute false libvlc adds the values to the current view: a yaw of 10 turns it 10
// degrees further.
bool VlcMediaPlayer::UpdateVideoViewpoint(float yaw, float pitch, float roll,
                                          float field_of_view, bool absolute) {
  return OnLoop([&]() -> bool {
    if (media_player_ == nullptr || viewpoint_ == nullptr) return false;
    viewpoint_->f_yaw = yaw;
    viewpoint_->f_pitch = pitch;
    viewpoint_->f_roll = roll;
    viewpoint_->f_field_of_view = field_of_view;
    return libvlc_video_update_viewpoint(media_player_, viewpoint_, absolute) != -1;
  });
}

// The caller owns the array libvlc allocates and frees it with libvlc_media_tracks_release and the
// returned count. The early returns of 0 do not write *tracks.
uint32_t VlcMediaPlayer::GetTracks(libvlc_media_track_t*** tracks, bool parse) {
  return OnLoop([&]() -> uint32_t {
    if (media_player_ == nullptr) return 0;
    libvlc_media_t* media = libvlc_media_player_get_media(media_player_);
    if (media == nullptr) {
      QORA_LOG_CRITICAL() << "Player failed to get media! player_uuid: "
                          << LogText(player_uuid_);
      return 0;
    }
    if (parse) {
      // Returns at once; libvlc parses in the background.
      libvlc_media_parse_with_options(
          media, static_cast<libvlc_media_parse_flag_t>(parse_flag_), 1000);
    }
    // Does not wait for the parse requested above: a media not parsed yet can give 0 now and its
    // tracks on a later call.
    const unsigned count = libvlc_media_tracks_get(media, tracks);
    // get_media handed us a reference of our own.
    libvlc_media_release(media);
    return count;
  });
}

bool VlcMediaPlayer::GetStats(libvlc_media_stats_t* stats) {
  return OnLoop([&]() -> bool {
    if (media_player_ == nullptr) return false;
    libvlc_media_t* media = libvlc_media_player_get_media(media_player_);
    if (media == nullptr) {
      QORA_LOG_CRITICAL() << "Player failed to get media! player_uuid: "
                          << LogText(player_uuid_);
      return false;
    }
    // The result is kept in a local so that the reference from get_media is released whether or
    // not libvlc had statistics.
    const bool filled = libvlc_media_get_stats(media, stats) != 0;
    libvlc_media_release(media);
    return filled;
  });
}

}  // namespace qora
