// libvlc's log messages: written into the system's log at critical level,
// or consumed when they carry the system's private tags.
#ifndef QORA_MONITOR_LOG_ROUTING_H
#define QORA_MONITOR_LOG_ROUTING_H

#include <vlc/vlc.h>

#include <cstdarg>

namespace qora {

// True when the formatted line was consumed and must not be logged: lines
// with the frame-timestamp tag go to the frame tracking of their player,
// other privately tagged lines are dropped.
bool ProcessVlcLogLine(const libvlc_log_t* context, const char* text);

// libvlc's log callback for the shared instance, installed for its whole
// life; may be called on several libvlc threads at once. Frame timestamps
// are routed at every log level, logging off included. `data` is not used.
void VlcLogCallback(void* data, int level, const libvlc_log_t* context,
                    const char* format, va_list arguments);

}  // namespace qora

#endif  // QORA_MONITOR_LOG_ROUTING_H
