#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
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
  // libvlc's set_xwindow with 0 also lets the media player choose its video
  // output freely, overriding the instance's --vout; with no X server it
  // then picks a terminal output that crashes the process. Letting go of the
  // window is therefore left out here: the next attach replaces it anyway.
  if (window == 0) return;
  libvlc_media_player_set_xwindow(media_player, static_cast<uint32_t>(window));
#endif
}

}  // namespace platform
}  // namespace qora
