// Sound on a machine without a sound device (servers, CI machines: ALSA
// finds no card). libvlc's audio decoder then fails to start its audio
// output and tries again at every block of sound, hundreds of times a
// second, each try opening the device anew and logging the failure; the
// decoder drops the sound meanwhile and never reports its first output, so
// that after every seek libvlc's input waits for it until it finds the
// decoder idle. The first failure switches the player that owns the decoder
// to libvlc's output without a device ("adummy"), which takes the sound and
// is paced by libvlc as a device is: the player then plays its video as one
// with sound does, and says so once in the log.
#ifndef QORA_MONITOR_AUDIO_FALLBACK_H
#define QORA_MONITOR_AUDIO_FALLBACK_H

#include <vlc/vlc.h>

namespace qora {

// Called with every line of libvlc's log, on libvlc's threads. When the line
// is the decoder's report of an audio output that failed, tells the player
// owning that decoder (found through the stamp channel's variables of its
// media player), which falls back once, on its loop.
void NoteAudioOutputFailure(const libvlc_log_t* context, const char* text);

}  // namespace qora

#endif  // QORA_MONITOR_AUDIO_FALLBACK_H
