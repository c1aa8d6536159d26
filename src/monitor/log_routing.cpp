#include "monitor/log_routing.h"

#include <algorithm>
#include <cstdint>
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
#include "platform/platform.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// Level at which logging is off: libvlc's messages are still read for frame
// timestamps, which tell the host the frame on screen, but nothing is logged.
constexpr int kLogOff = 7;
constexpr size_t kMaxLineLength = 4000;

// The last error lines libvlc logged on this thread. Plain bytes and a
// fixed size: libvlc's threads write it at every error line, and it must
// cost no allocation there.
struct ThreadErrors {
  static constexpr size_t kLines = 6;
  static constexpr size_t kLength = 240;
  char text[kLines][kLength];
  bool generic[kLines];  // libvlc's own "input can't be opened" summary
  size_t count = 0;      // lines recorded; the last kLines are kept
};
thread_local ThreadErrors thread_errors;

void RecordError(const libvlc_log_t* context, const char* text) {
  const char* module = nullptr;
  const char* object_type = nullptr;
  if (context != nullptr) {
    const char* file = nullptr;
    const char* header = nullptr;
    unsigned line = 0;
    uintptr_t id = 0;
    libvlc_log_get_context(context, &module, &file, &line);
    libvlc_log_get_object(context, &object_type, &header, &id);
  }
  ThreadErrors& errors = thread_errors;
  const size_t slot = errors.count++ % ThreadErrors::kLines;
  std::snprintf(errors.text[slot], ThreadErrors::kLength, "%s", text);
  // The input's own lines only say that its modules failed.
  errors.generic[slot] = module != nullptr && object_type != nullptr &&
                         std::strcmp(module, "main") == 0 && std::strcmp(object_type, "input") == 0;
}

// libvlc's level for one of FFmpeg's.
int VlcLevelOfFfmpeg(int level) {
  if (level <= AV_LOG_ERROR) return LIBVLC_ERROR;
  if (level <= AV_LOG_WARNING) return LIBVLC_WARNING;
  if (level <= AV_LOG_INFO) return LIBVLC_NOTICE;
  return LIBVLC_DEBUG;
}

void SoundLibraryLogLine(const char* text) {
  if (LogSettings::Instance().GetLevel() != kLogOff)
    // Device names in them may come from anywhere in the system's sound set-up.
    QORA_LOG_CRITICAL() << "[VLC][" << LIBVLC_ERROR << "] " << LogText(text);
}

}  // namespace

bool ProcessVlcLogLine(const libvlc_log_t* context, const char* text) {
  if (*text == '\0') return false;
  if (std::strstr(text, kFrameTimestampTag) == nullptr)
    return std::strstr(text, kPrivateLogTag) != nullptr;
  return PlayerCtxList::Instance().RouteFrameTimestamp(context, text);
}

void VlcLogCallback(void* /*data*/, int level, const libvlc_log_t* context,
                    const char* format, va_list arguments) {
  char text[kMaxLineLength + 1] = {};
  std::vsnprintf(text, sizeof text, format, arguments);
  // Kept also with logging off: a media that cannot be read is reported
  // with them.
  if (level == LIBVLC_ERROR) {
    RecordError(context, text);
    NoteAudioOutputFailure(context, text);
  }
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

std::string InputErrorsOfThisThread() {
  const ThreadErrors& errors = thread_errors;
  const size_t kept = std::min(errors.count, ThreadErrors::kLines);
  std::string specific, generic;
  for (size_t k = errors.count - kept; k < errors.count; ++k) {
    const size_t slot = k % ThreadErrors::kLines;
    std::string& into = errors.generic[slot] ? generic : specific;
    if (!into.empty()) into += "; ";
    into += errors.text[slot];
  }
  return specific.empty() ? generic : specific;
}

void RouteSoundLibraryLog(bool on) {
  platform::RouteSoundLibraryErrors(on ? SoundLibraryLogLine : nullptr);
}

void VlcMediaPlayer::JoinLogRouting() {
  QORA_ASSERT_ON_LOOP(loop_);
  PlayerCtxList::Instance().AddPlayer(this);
}

void VlcMediaPlayer::LeaveLogRouting() { PlayerCtxList::Instance().RemovePlayer(this); }

}  // namespace qora
