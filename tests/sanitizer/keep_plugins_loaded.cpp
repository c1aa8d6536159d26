// Linked into every test executable of the sanitizer build.
//
// libvlc unloads its plugins, and with them the libraries they pulled in
// (codecs, X, D-Bus, the OpenGL driver), when its last instance is released.
// Memory those libraries keep in their own globals then looks leaked at
// exit, and the stacks point into code that is no longer mapped, so
// LeakSanitizer can neither attribute nor suppress it. This process's own
// dlclose, which every library's call resolves to, keeps each library
// mapped: its memory stays reachable, and a leak of ours still shows with a
// readable stack. A later dlopen of the same file gets the loaded copy.
extern "C" __attribute__((visibility("default"))) int dlclose(void* handle) {
  (void)handle;
  return 0;
}
