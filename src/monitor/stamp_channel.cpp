#include "monitor/stamp_channel.h"

// libvlccore's object variables; kept to this file, as its headers define
// short macros of their own.
#include <vlc_common.h>
#include <vlc_variables.h>

#include "monitor/player_ctx_list.h"

namespace qora {

void AttachStampChannel(libvlc_media_player_t* media_player, VlcMediaPlayer* player) {
  if (media_player == nullptr) return;
  // A libvlc_media_player_t is a libvlccore object: its children, the video
  // outputs and their filters among them, inherit its variables.
  vlc_object_t* object = reinterpret_cast<vlc_object_t*>(media_player);
  void (*callback)(void*, int64_t) = OnDirectStamp;
  var_Create(object, "qora-stamp-callback", VLC_VAR_ADDRESS);
  var_SetAddress(object, "qora-stamp-callback", reinterpret_cast<void*>(callback));
  var_Create(object, "qora-stamp-context", VLC_VAR_ADDRESS);
  var_SetAddress(object, "qora-stamp-context", player);
}

void OnDirectStamp(void* context, int64_t timestamp) {
  PlayerCtxList::Instance().RouteDirectStamp(static_cast<VlcMediaPlayer*>(context), timestamp);
}

}  // namespace qora
