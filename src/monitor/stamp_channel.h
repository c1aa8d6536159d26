// The direct channel from the companion frame-stamp module to the player
// that owns the video output: no log text, no binding of log contexts to
// players by order of arrival. Two libvlccore variables on the player's
// libvlc_media_player_t, "qora-stamp-callback" (a function address) and
// "qora-stamp-context" (the player), which the module's video filter finds
// by inheritance through its parents (filter, video output, media player).
// The module calls the function with the context and the media timestamp
// of each picture the video output renders; without the variables (another
// host of the module) it writes its log line instead.
#ifndef QORA_MONITOR_STAMP_CHANNEL_H
#define QORA_MONITOR_STAMP_CHANNEL_H

#include <vlc/vlc.h>

#include <cstdint>

namespace qora {

class VlcMediaPlayer;

// Creates the two variables on a new media player, before it plays.
void AttachStampChannel(libvlc_media_player_t* media_player, VlcMediaPlayer* player);

// What the module calls, on the video output's thread. The player is told
// only while it is in the routing list (joined at Opening, left at the end
// of media and at destruction), under the list's lock, as for a log line.
void OnDirectStamp(void* context, int64_t timestamp);

}  // namespace qora

#endif  // QORA_MONITOR_STAMP_CHANNEL_H
