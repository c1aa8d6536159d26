// libvlc's log messages: written into the system's log at critical level,
// or consumed when they carry the system's private tags. FFmpeg's own log
// lines, from the libraries libvlc's modules decode and read with, join
// them, and so do the sound library's (ALSA's), which libvlc's audio output
// plays through.
#ifndef QORA_MONITOR_LOG_ROUTING_H
#define QORA_MONITOR_LOG_ROUTING_H

#include <vlc/vlc.h>

#include <cstdarg>
#include <string>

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

// FFmpeg's log callback while the shared instance lives (RouteFfmpegLog);
// called on the threads of libvlc's decoders and demuxers, several at once.
// Lines are written like libvlc's messages, with libvlc's level for FFmpeg's
// (error, warning, notice, debug); those past FFmpeg's own level, which
// libvlc's modules set from libvlc's verbosity, are dropped as FFmpeg's
// default logger drops them. A line logged in pieces is written once whole.
void FfmpegLogCallback(void* object, int level, const char* format, va_list arguments);

// Installs FFmpeg's log callback above, or puts FFmpeg's default logger
// back. libvlc's FFmpeg modules only set FFmpeg's level and leave its
// default logger in place, which writes to standard error: a damaged stream
// would fill the host's terminal.
void RouteFfmpegLog(bool on);

// Why libvlc could not read a media, from the error lines libvlc logged on
// the calling thread ("; " between them; empty when it logged none). libvlc
// reads a media on an input thread of its own, whose modules log why they
// fail on that thread, and reports the failure there after them: called
// from the report's event callback it names that input's reasons only.
std::string InputErrorsOfThisThread();

// Installs the sound library's error route into the log, or ends it. Its
// default handler writes to standard error: on a machine without a sound
// device every attempt of libvlc's ALSA output to open one printed eight
// lines there. Lines are written like libvlc's errors.
void RouteSoundLibraryLog(bool on);

}  // namespace qora

#endif  // QORA_MONITOR_LOG_ROUTING_H
