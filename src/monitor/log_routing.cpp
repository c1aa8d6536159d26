#include "monitor/log_routing.h"

#include <cstdio>
#include <cstring>

#include "logging/log.h"
#include "logging/log_settings.h"
#include "logging/log_text.h"
#include "monitor/log_tags.h"
#include "monitor/player_ctx_list.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// Level at which logging is off: libvlc's messages are still read for frame
// timestamps, which tell the host the frame on screen, but nothing is logged.
constexpr int kLogOff = 7;
constexpr size_t kMaxLineLength = 4000;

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
  if (!ProcessVlcLogLine(context, text) && LogSettings::Instance().GetLevel() != kLogOff)
    // libvlc repeats the host's locations and paths in its lines (a file it
    // cannot open, for instance), so the text is a host-given one.
    QORA_LOG_CRITICAL() << "[VLC][" << level << "] " << LogText(text);
}

void VlcMediaPlayer::JoinLogRouting() {
  QORA_ASSERT_ON_LOOP(loop_);
  PlayerCtxList::Instance().AddPlayer(this);
}

void VlcMediaPlayer::LeaveLogRouting() { PlayerCtxList::Instance().RemovePlayer(this); }

}  // namespace qora
