// Tags that mark libvlc log lines meant for this system rather than for the
// log file.
#ifndef QORA_MONITOR_LOG_TAGS_H
#define QORA_MONITOR_LOG_TAGS_H

namespace qora {

// Followed by the media timestamp of the picture being displayed.
constexpr char kFrameTimestampTag[] = "[Zorvikan][video_todisplay_frame_timestamp]:";
// Any other line of the system's own modules: consumed, never logged.
constexpr char kPrivateLogTag[] = "[Zorvikan]";

}  // namespace qora

#endif  // QORA_MONITOR_LOG_TAGS_H
