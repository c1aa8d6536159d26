// Switches on the test-only frame-stamp video filter (frame_stamp.c) for the
// libvlc instance the next first player creates: from then on every picture
// of a bars clip on its way to display puts a frame-timestamp line, with the
// picture's own frame number times 40 ms (in microseconds), into libvlc's
// real log stream.
#ifndef QORA_TESTS_VLC_MODULES_FRAME_STAMP_H
#define QORA_TESTS_VLC_MODULES_FRAME_STAMP_H

#include <cstdlib>

#include "player/vlc_instance.h"

namespace qora_test {

// Frame duration of the bars clips in the filter's unit.
constexpr int64_t kStampPerFrame = 40000;

// Call before the first player of the process; libvlc reads the plugin path
// when the instance is created.
inline void EnableFrameStampFilter() {
  setenv("VLC_PLUGIN_PATH", QORA_TEST_BINARY_DIR "/vlc_modules/plugins", 1);
  qora::ExtraInstanceArguments() = {"--video-filter=qora_frame_stamp"};
}

}  // namespace qora_test

#endif  // QORA_TESTS_VLC_MODULES_FRAME_STAMP_H
