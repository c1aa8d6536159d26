#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
// A libvlc media player is a libvlccore object; its variables are how the
// video output is pinned again after a window change (see below).
#include <vlc_common.h>
#include <vlc_variables.h>
#endif

namespace qora {
namespace platform {

uint32_t CurrentThreadNumber() {
#if defined(_WIN32)
  return static_cast<uint32_t>(GetCurrentThreadId());
#else
  return static_cast<uint32_t>(syscall(SYS_gettid));
#endif
}

char* DuplicateText(const char* text) {
  if (text == nullptr) return nullptr;
#if defined(_WIN32)
  return _strdup(text);
#else
  return strdup(text);
#endif
}

const char* VideoOutputArgument() {
#if defined(_WIN32)
  return "--vout=direct2d";
#else
  return "--vout=xcb_x11";
#endif
}

void SetMediaPlayerWindow(libvlc_media_player_t* media_player,
                          NativeWindow window) {
#if defined(_WIN32)
  libvlc_media_player_set_hwnd(media_player, window);
#else
  libvlc_media_player_set_xwindow(media_player, static_cast<uint32_t>(window));
  // set_xwindow also resets the media player's own choice of video output
  // to "any", overriding the instance's --vout: with a window libvlc then
  // picks an OpenGL output, and with none (no X server) a terminal output
  // that crashes the process. Pin it to the instance's choice again.
  const char* argument = VideoOutputArgument();
  var_SetString(reinterpret_cast<vlc_object_t*>(media_player), "vout",
                argument + std::strlen("--vout="));
#endif
}

}  // namespace platform
}  // namespace qora
