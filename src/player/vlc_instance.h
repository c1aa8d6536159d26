// The libvlc instance all players of the process share, counted by players:
// the first player constructed creates it, the last one destroyed releases
// it.
#ifndef QORA_PLAYER_VLC_INSTANCE_H
#define QORA_PLAYER_VLC_INSTANCE_H

#include <vlc/vlc.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qora {

class VlcMediaPlayer;

// No lock: players are constructed and destroyed on the host's thread, one
// at a time.
struct VlcInstance {
  // Null before the first player and after the last; also null while
  // players live whose first one failed to create it.
  libvlc_instance_t* instance = nullptr;
  // Live players.
  int32_t users = 0;
  // libvlc's log callback is installed, with log_owner as its context.
  bool log_set = false;
  VlcMediaPlayer* log_owner = nullptr;
};

// The process's one record, created on first use.
VlcInstance& SharedVlcInstance();

// Arguments the instance is created with after the video output's. Always
// empty in the library; tests add to it, before the first player, to load
// their own libvlc modules. Internal, not exported.
std::vector<std::string>& ExtraInstanceArguments();

}  // namespace qora

#endif  // QORA_PLAYER_VLC_INSTANCE_H
