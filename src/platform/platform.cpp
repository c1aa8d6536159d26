#include "platform/platform.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
// ALSA's headers leave snd_lib_error_set_local out of their extern "C".
extern "C" {
#include <alsa/asoundlib.h>
}
#include <dlfcn.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/syscall.h>
#include <unistd.h>
// A libvlc media player is a libvlccore object; its variables give it the
// window without touching its choice of video output (see below).
#include <vlc_common.h>
#include <vlc_variables.h>
#endif

namespace qora {
namespace platform {

#if !defined(_WIN32)
namespace {

std::atomic<void (*)(const char*)> sound_error_sink{nullptr};
// ALSA's handler before ours, put back when the route ends.
snd_lib_error_handler_t alsa_previous_handler = nullptr;

// ALSA's error handler: the line ALSA's default handler would print.
void AlsaErrorLine(const char* file, int line, const char* function, int error,
                   const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // ALSA sets a handler for one thread to keep failures it expects quiet
  // (its default handler defers to it too).
  const snd_local_error_handler_t local = snd_lib_error_set_local(nullptr);
  snd_lib_error_set_local(local);
  if (local != nullptr) {
    local(file, line, function, error, format, arguments);
    va_end(arguments);
    return;
  }
  char text[1024];
  int length = std::snprintf(text, sizeof text, "ALSA lib %s:%i:(%s) ", file != nullptr ? file : "",
                             line, function != nullptr ? function : "");
  if (length >= 0 && static_cast<size_t>(length) < sizeof text)
    length += std::vsnprintf(text + length, sizeof text - static_cast<size_t>(length), format,
                             arguments);
  va_end(arguments);
  if (error != 0 && length >= 0 && static_cast<size_t>(length) < sizeof text)
    std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ": %s",
                  snd_strerror(error));
  void (*const sink)(const char*) = sound_error_sink.load();
  if (sink != nullptr) sink(text);
}

}  // namespace
#endif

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

std::string CodeFolder() {
#if defined(_WIN32)
  HMODULE module = nullptr;
  char path[MAX_PATH] = {};
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&CodeFolder), &module) ||
      GetModuleFileNameA(module, path, MAX_PATH) == 0)
    return std::string();
  std::string file(path);
  const size_t slash = file.find_last_of("\\/");
#else
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&CodeFolder), &info) == 0 ||
      info.dli_fname == nullptr)
    return std::string();
  std::string file(info.dli_fname);
  const size_t slash = file.rfind('/');
#endif
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

const char* FrameStampModuleFile() {
#if defined(_WIN32)
  return "libqora_stamps_plugin.dll";
#else
  return "libqora_stamps_plugin.so";
#endif
}

void AddVlcModuleFolder(const std::string& folder) {
#if defined(_WIN32)
  const char separator = ';';
#else
  const char separator = ':';
#endif
  const char* current = std::getenv("VLC_PLUGIN_PATH");
  std::string paths = current != nullptr ? current : "";
  const std::string bounded = separator + paths + separator;
  if (bounded.find(separator + folder + separator) != std::string::npos) return;
  if (!paths.empty()) paths += separator;
  paths += folder;
#if defined(_WIN32)
  _putenv_s("VLC_PLUGIN_PATH", paths.c_str());
#else
  setenv("VLC_PLUGIN_PATH", paths.c_str(), 1);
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
  // What libvlc_media_player_set_xwindow sets, but for the video output:
  // that call also resets the player's choice of output to "any", and an
  // output libvlc creates before the instance's --vout is pinned again (a
  // stop racing the input thread) is then a terminal output, which crashes
  // a process without one. The player's "vout" keeps the instance's value.
  vlc_object_t* object = reinterpret_cast<vlc_object_t*>(media_player);
  // Without a window, libvlc's own X11 window only: the output draws on X11
  // alone, and the Wayland window providers that "any" also tries print
  // libwayland's complaints on standard error, output after output.
  var_SetString(object, "window", window != NativeWindow(0) ? "embed-xid,any" : "xcb_window,none");
  var_SetInteger(object, "drawable-xid", static_cast<int64_t>(static_cast<uint32_t>(window)));
#endif
}

void RouteSoundLibraryErrors(void (*sink)(const char* line)) {
#if defined(_WIN32)
  (void)sink;
#else
  if (sink != nullptr && sound_error_sink.load() == nullptr) {
    alsa_previous_handler = snd_lib_error;
    snd_lib_error_set_handler(AlsaErrorLine);
  } else if (sink == nullptr && sound_error_sink.load() != nullptr) {
    snd_lib_error_set_handler(alsa_previous_handler);
  }
  sound_error_sink.store(sink);
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace platform
}  // namespace qora
