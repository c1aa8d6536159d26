// Linked into qora-player and qora-frames in the sanitizer build only.
//
// libvlc unloads its plugins, and the libraries they pulled in, when its
// last instance is released, which these programs do before they exit.
// Memory those libraries keep in their own globals then looks leaked, with
// stacks into code that is no longer mapped, which LeakSanitizer can neither
// attribute nor suppress. A dlclose of the program's own that keeps every
// library mapped leaves that memory reachable; a leak of ours still shows
// with a readable stack. It must be exported (the build hides symbols by
// default) so that the libraries' calls reach it.
extern "C" __attribute__((visibility("default"))) int dlclose(void* handle) {
  (void)handle;
  return 0;
}
