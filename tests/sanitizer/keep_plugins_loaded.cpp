// Linked into every test executable of the sanitizer build.
//
// libvlc unloads its plugins, and with them the libraries they pulled in
// (codecs, X, D-Bus), when its last instance is released. Memory those
// libraries keep in their own globals then looks leaked at exit, and the
// stacks point into code that is no longer mapped, so LeakSanitizer can
// neither attribute nor suppress it. One instance held for the whole test
// process keeps the plugins loaded: their memory stays reachable, and a leak
// of ours still shows with a readable stack. The engine's own instance comes
// and goes as usual beside it.
#include <vlc/vlc.h>

namespace {

libvlc_instance_t* KeepPluginsLoaded() {
  const char* const arguments[] = {"--vout=xcb_x11", "--quiet"};
  return libvlc_new(2, arguments);
}

// Reachable from here until exit; never released on purpose.
libvlc_instance_t* const kept_instance = KeepPluginsLoaded();

}  // namespace
