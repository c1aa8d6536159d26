// Sound on a machine without a sound device (servers, CI machines: ALSA
// finds no card). libvlc's audio decoder then fails to start its audio
// output and tries again at every block of sound, hundreds of times a
// second, each try opening the device anew and logging the failure; the
// decoder drops the sound meanwhile and never reports its first output, so
// that after every seek libvlc's input waits for it until it finds the
// decoder idle. At the first failure the media player that owns the decoder
// is switched, there and then, to libvlc's output without a device
// ("adummy"), which takes the sound from the next block on and is paced by
// libvlc as a device is: the device is tried once per media, the player
// plays its video as one with sound does, and says so once in the log.
#ifndef QORA_MONITOR_AUDIO_FALLBACK_H
#define QORA_MONITOR_AUDIO_FALLBACK_H

#include <vlc/vlc.h>

namespace qora {

// Called with libvlc's error lines from libvlc's own log callback, on the
// thread that writes them. The context must be libvlc's: its object id is
// the address of the object writing the line, alive during the call, and is
// followed up to the media player. When the line is the decoder's report of
// an audio output that failed, the switch is made before the call returns
// (the decoder holds none of libvlc's audio locks at that line and tries
// again with its next block); the owning player is told.
void NoteAudioOutputFailure(const libvlc_log_t* context, const char* text);

}  // namespace qora

#endif  // QORA_MONITOR_AUDIO_FALLBACK_H
