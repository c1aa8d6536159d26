// The libvlc instance all players of the process share, counted by players:
// the first player constructed creates it, the last one destroyed releases
// it.
#ifndef QORA_PLAYER_VLC_INSTANCE_H
#define QORA_PLAYER_VLC_INSTANCE_H

#include <vlc/vlc.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qora {


// Players are constructed and destroyed on host threads, and two engines
// may do so on two threads at once: construction and destruction read and
// write the members with `mutex` held. A live player also reads `instance`
// and `frame_stamps` without it: they change only while no player lives.
struct VlcInstance {
  std::mutex mutex;
  // Null before the first player and after the last; also null while
  // players live whose first one failed to create it. libvlc's log
  // callback is installed from its creation to its release.
  libvlc_instance_t* instance = nullptr;
  // Live players.
  int32_t users = 0;
  // The instance was created with the frame-stamp module switched on: its
  // frame-timestamp lines carry media timestamps in microseconds, the
  // media's first frame 0.
  bool frame_stamps = false;
};

// The process's one record, created on first use.
VlcInstance& SharedVlcInstance();

// Arguments the instance is created with after the video output's. Always
// empty in the library; tests add to it, before the first player, to load
// their own libvlc modules. Internal, not exported.
std::vector<std::string>& ExtraInstanceArguments();

// Where the companion frame-stamp module is looked for: empty (the default)
// means "qora_sdk/plugins" beside the library. Tests, whose programs link
// the engine statically, point it at the build's module folder. Read when
// the instance is created.
std::string& FrameStampModuleFolder();

// Instance arguments that switch the frame-stamp module on, after making it
// findable by libvlc; none when the module is not installed.
std::vector<std::string> FrameStampArguments();

}  // namespace qora

#endif  // QORA_PLAYER_VLC_INSTANCE_H
