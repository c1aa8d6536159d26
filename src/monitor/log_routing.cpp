#include "monitor/log_routing.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "logging/log.h"
#include "logging/log_settings.h"
#include "logging/log_text.h"
#include "monitor/audio_fallback.h"
#include "monitor/log_tags.h"
#include "monitor/player_ctx_list.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// Level at which logging is off: libvlc's messages are still read for frame
// timestamps, which tell the host the frame on screen, but nothing is logged.
constexpr int kLogOff = 7;
constexpr size_t kMaxLineLength = 4000;

// libvlc's level for one of FFmpeg's.
int VlcLevelOfFfmpeg(int level) {
  if (level <= AV_LOG_ERROR) return LIBVLC_ERROR;
  if (level <= AV_LOG_WARNING) return LIBVLC_WARNING;
  if (level <= AV_LOG_INFO) return LIBVLC_NOTICE;
  return LIBVLC_DEBUG;
}

}  // namespace

bool ProcessVlcLogLine(const libvlc_log_t* context, const char* text) {
  if (*text == '\0') return false;
  NoteAudioOutputFailure(context, text);
  if (std::strstr(text, kFrameTimestampTag) == nullptr)
    return std::strstr(text, kPrivateLogTag) != nullptr;
  return PlayerCtxList::Instance().RouteFrameTimestamp(context, text);
}

void VlcLogCallback(void* /*data*/, int level, const libvlc_log_t* context,
                    const char* format, va_list arguments) {
  char text[kMaxLineLength + 1] = {};
  std::vsnprintf(text, sizeof text, format, arguments);
  if (!ProcessVlcLogLine(context, text) && LogSettings::Instance().GetLevel() != kLogOff)
    // libvlc repeats the host's locations and paths in its lines (a file it
    // cannot open, for instance), so the text is a host-given one.
    QORA_LOG_CRITICAL() << "[VLC][" << level << "] " << LogText(text);
}

void FfmpegLogCallback(void* object, int level, const char* format, va_list arguments) {
  if (level > av_log_get_level()) return;
  // FFmpeg continues a line without its '\n' in the next call on the same
  // thread; the prefix naming the codec ("[h264 @ 0x...] ") opens each line.
  thread_local std::string pending;
  thread_local int at_line_start = 1;
  char part[kMaxLineLength + 1] = {};
  av_log_format_line2(object, level, format, arguments, part, sizeof part, &at_line_start);
  pending += part;
  if (!at_line_start && pending.size() < kMaxLineLength) return;
  while (!pending.empty() && (pending.back() == '\n' || pending.back() == '\r'))
    pending.pop_back();
  if (pending.size() > kMaxLineLength) pending.resize(kMaxLineLength);
  if (!pending.empty() && LogSettings::Instance().GetLevel() != kLogOff)
    // Demuxers name the host's locations in their lines.
    QORA_LOG_CRITICAL() << "[VLC][" << VlcLevelOfFfmpeg(level) << "] "
                        << LogText(pending.c_str());
  pending.clear();
}

void RouteFfmpegLog(bool on) {
  av_log_set_callback(on ? FfmpegLogCallback : av_log_default_callback);
}

void VlcMediaPlayer::JoinLogRouting() {
  QORA_ASSERT_ON_LOOP(loop_);
  PlayerCtxList::Instance().AddPlayer(this);
}

void VlcMediaPlayer::LeaveLogRouting() { PlayerCtxList::Instance().RemovePlayer(this); }

}  // namespace qora
