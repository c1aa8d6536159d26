// Turning a location into something playing, and reading the video track
// once libvlc knows it.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "logging/log.h"
#include "logging/log_text.h"
#include "monitor/stamp_channel.h"
#include "player/media_headers.h"
#include "player/vlc_instance.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// Tested in this order, case-sensitively, at the start of the location.
const char* const kNetworkPrefixes[] = {
    "rtsp://", "rtmp://", "rtp://", "tcp://", "udp://", "ftp://", "http://", "https://",
};

// A text shorter than the prefix is compared as it is and comes out unequal, so it needs no length
// check of its own.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The length test must come first: with a text shorter than the suffix the subtraction would wrap,
// and compare throws for a start beyond the end.
bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return text.size() >= length &&
         text.compare(text.size() - length, length, suffix) == 0;
}

bool IsNetworkLocation(const std::string& location) {
  for (const char* prefix : kNetworkPrefixes)
    if (StartsWith(location, prefix)) return true;
  return false;
}

}  // namespace

bool VlcMediaPlayer::Open(const char* url, OpenMode open_mode,
                          const OpenParam* open_param) {
  return OnLoop([&]() -> bool {
    const char* uuid = player_uuid_.c_str();
    if (url == nullptr) {
      QORA_LOG_CRITICAL() << "VlcMediaPlayer::Open: player_uuid: " << LogText(uuid)
                          << ", file url is null!";
      return false;
    }
    // The engine always passes a record; an open without one uses defaults.
    const OpenParam param = open_param != nullptr ? *open_param : OpenParam{};
    QORA_LOG_DEBUG() << "VlcMediaPlayer::Open: player_uuid: " << LogText(uuid)
                     << ", open file url: " << LogText(url) << ", open_mode: " << open_mode
                     << ", open_param.valid: " << param.valid
                     << ", open_param.from_position: "
                     << static_cast<quint64>(param.from_position);
    if (*url == '\0') {
      QORA_LOG_CRITICAL() << "VlcMediaPlayer::Open: player_uuid: " << LogText(uuid)
                          << ", file url is empty!";
      return false;
    }

    open_mode_ = open_mode;
    first_frame_path_ = param.fetched_frames_file_full_path != nullptr
                            ? param.fetched_frames_file_full_path
                            : "";
    first_frame_pattern_ = param.fetched_frames_file_full_path_format != nullptr
                               ? param.fetched_frames_file_full_path_format
                               : "";
    open_param_.valid = param.valid;
    open_param_.from_position = param.from_position;
    open_param_.fetch_frames = param.fetch_frames;
    open_param_.fetched_frames_count = param.fetched_frames_count;
    open_param_.fetched_frames_file_full_path = first_frame_path_.c_str();
    open_param_.fetched_frames_file_full_path_format = first_frame_pattern_.c_str();
    open_param_.mute = param.mute;

    StopOnLoop();
    read_failed_ = false;
    fps_ = 0.0f;
    rate_from_stream_ = false;

    const std::string location(url);
    location_ = location;
    libvlc_instance_t* instance = SharedVlcInstance().instance;
    libvlc_media_t* media = nullptr;
    if (IsNetworkLocation(location)) {
      parse_flag_ = 1;
      if (instance != nullptr) media = libvlc_media_new_location(instance, url);
    } else if (instance != nullptr) {
      media = libvlc_media_new_path(instance, url);
    }
    const bool local = !IsNetworkLocation(location);
    network_source_ = !local;
    header_frames_ = local ? AviVideoFrames(location) : 0;
    iso_media_ = local && IsIsoBaseMediaFile(location);
    const int64_t matroska_start_us = local ? MatroskaVideoStartUs(location) : -1;
    length_counts_video_start_ = matroska_start_us >= 0;
    stream_start_us_ = local ? std::max<int64_t>(0, MpegTsVideoStartUs(location)) : 0;
    if (media == nullptr) {
      QORA_LOG_CRITICAL() << "VlcMediaPlayer::Open: player_uuid: " << LogText(uuid)
                          << ", open file failed!";
      read_failed_ = true;
      SetState(kStateError, 11404);
      return false;
    }
    // Not selecting the audio track is what keeps libvlc from decoding
    // sound and from opening the audio output (muting only silences it).
    if (sound_ == Sound::kNone) libvlc_media_add_option(media, ":no-audio");
    if (EndsWith(location, ".hevc")) {
      libvlc_media_add_option(media, ":demux=hevc");
    } else if (EndsWith(location, "rtsp")) {
      libvlc_media_add_option(media, ":rtsp-tcp");
    }

    // The old chain's subscriptions end with its release.
    if (media_player_ != nullptr) libvlc_media_player_release(media_player_);
    if (media_list_ != nullptr) libvlc_media_list_release(media_list_);
    if (list_player_ != nullptr) libvlc_media_list_player_release(list_player_);

    media_list_ = libvlc_media_list_new(instance);
    libvlc_media_list_add_media(media_list_, media);
    list_player_ = libvlc_media_list_player_new(instance);
    media_player_ = libvlc_media_player_new(instance);
    no_device_output_ = false;
    device_less_mute_ = false;
    device_less_volume_ = 100;
    AttachStampChannel(media_player_, this);
    // Known before the first block: a seek made at once (a fetch's) would
    // flush that block unread, and frames would count from the media's time
    // 0 instead of the video's first picture.
    if (matroska_start_us >= 0) SetVideoStart(media_player_, matroska_start_us);
    libvlc_media_list_player_set_media_list(list_player_, media_list_);
    libvlc_media_list_player_set_media_player(list_player_, media_player_);
    // The list player starts the media again after each end; the ends are
    // counted against the loop count.
    libvlc_media_list_player_set_playback_mode(list_player_, libvlc_playback_mode_loop);
    AttachEvents();
    libvlc_media_release(media);

    if (open_mode_ == kOpenPlay && open_param_.valid) seek_on_play_ = true;
    open_seek_pending_ = seek_on_play_ || open_mode_ == kOpenPauseAtFirstPosition ||
                         (open_mode_ == kOpenPauseAtPosition && open_param_.valid);
    seeks_after_open_.clear();
    if (open_param_.valid && open_param_.mute) Mute(true);
    return Play(open_param_.fetch_frames, true);
  });
}

void VlcMediaPlayer::UpdateVideoInfo(bool parse, bool rate_only) {
  QORA_ASSERT_ON_LOOP(loop_);
  if (tracks_ != nullptr) libvlc_media_tracks_release(tracks_, track_count_);
  tracks_ = nullptr;
  track_count_ = GetTracks(&tracks_, parse);
  for (uint32_t i = 0; i < track_count_; ++i) {
    const libvlc_media_track_t* track = tracks_[i];
    if (track == nullptr || track->i_type != libvlc_track_video ||
        track->video == nullptr)
      continue;
    // With several video tracks the last one's values remain.
    if (!rate_only) {
      video_width_ = track->video->i_width;
      video_height_ = track->video->i_height;
      video_orientation_ = static_cast<int32_t>(track->video->i_orientation);
    }
    const uint32_t numerator = track->video->i_frame_rate_num;
    const uint32_t denominator = track->video->i_frame_rate_den;
    if (denominator != 0) {
      fps_ = static_cast<float>(static_cast<double>(numerator) /
                                static_cast<double>(denominator));
    } else if (VideoRateTold(media_player_) > 0.0) {
      fps_ = static_cast<float>(VideoRateTold(media_player_));
    } else if (SharedVlcInstance().frame_stamps) {
      // The module tells the stream's own rate once its decoder has set up
      // the pictures (AwaitVideoRate).
      fps_ = 0.0f;
      rate_from_stream_ = true;
    } else {
      UseDefaultFps(numerator, denominator);
    }
  }
}

void VlcMediaPlayer::UseDefaultFps(uint32_t numerator, uint32_t denominator) {
  QORA_ASSERT_ON_LOOP(loop_);
  constexpr float kDefaultFps = 29.97f;
  QORA_LOG_CRITICAL() << "Player player_uuid: " << LogText(player_uuid_)
                      << ", Failed to get frame rate of video track: frame_rate_den: "
                      << denominator << ", frame_rate_num: " << numerator
                      << ", using default fps: " << kDefaultFps;
  fps_ = kDefaultFps;
}

void VlcMediaPlayer::AwaitVideoRate() {
  QORA_ASSERT_ON_LOOP(loop_);
  // The decoder sets up its pictures within moments of its first blocks;
  // a stream read slowly over a network may take longer, and a getter must
  // not wait long.
  constexpr std::chrono::milliseconds kVideoRateBudget(500);
  if (fps_ > 0.0f || !rate_from_stream_ || media_player_ == nullptr) return;
  loop_.ServeUntil([&] { return fps_ > 0.0f || VideoRateTold(media_player_) > 0.0; },
                   kVideoRateBudget);
  if (fps_ > 0.0f) return;
  if (VideoRateTold(media_player_) > 0.0) {
    fps_ = static_cast<float>(VideoRateTold(media_player_));
  } else {
    UseDefaultFps(0, 0);
  }
}

}  // namespace qora
