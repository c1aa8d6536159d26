// The few things that differ between Windows and the other platforms.
#ifndef QORA_PLATFORM_PLATFORM_H
#define QORA_PLATFORM_PLATFORM_H

#include <vlc/vlc.h>

#include <cstdint>
#include <string>

#include "qora_sdk.h"

namespace qora {
namespace platform {

// The operating system's number for the calling thread, as its own tools show
// it (the Win32 thread id on Windows, the kernel task id on Linux).
uint32_t CurrentThreadNumber();

// A copy of a NUL-terminated text on the C heap (free with free); null stays
// null.
char* DuplicateText(const char* text);

// The libvlc instance argument that selects the video output. Never left to
// libvlc: without a display it may pick an output that crashes.
const char* VideoOutputArgument();

// The folder of the loaded module that holds this code (the library, or
// the program it is linked into); empty when the system cannot tell.
std::string CodeFolder();

// File name of the companion frame-stamp VLC module, as libvlc looks for it.
const char* FrameStampModuleFile();

// Adds a folder to the ones libvlc searches for modules (VLC_PLUGIN_PATH,
// read when the process's first libvlc instance is created), unless it is
// already there.
void AddVlcModuleFolder(const std::string& folder);

// Hands the native window (0 for none) to a libvlc media player, keeping
// the video output the instance was created with.
void SetMediaPlayerWindow(libvlc_media_player_t* media_player,
                          NativeWindow window);

// Sends the sound library's own error lines (ALSA's, which libvlc's ALSA
// output and anything else in the process calls; none on Windows) to
// `sink`, each as one line without its line break, instead of standard
// error; null puts the handler found before back. `sink` may be called on
// any thread, several at once. Called only while nothing else in the
// process uses the sound library (the library's libvlc instance is made or
// released meanwhile).
void RouteSoundLibraryErrors(void (*sink)(const char* line));

// Gives the memory the C heap keeps free back to the system. glibc keeps
// what a thread frees in that thread's arena and returns little of it by
// itself: a host whose players come and go (each with libvlc's decoder and
// output threads, each on an arena of its own) would otherwise grow for as
// long as it runs. Called where much was just freed (a player finished, a
// fetch done), off the host's thread: it walks every arena. Nothing on
// other C libraries. The allocator's settings are the host's and stay as
// they are.
void ReturnFreedMemory();

}  // namespace platform
}  // namespace qora

#endif  // QORA_PLATFORM_PLATFORM_H
