// The libvlccore variables a capturing player sets on its media player,
// which its video output and decoder inherit. Kept to this file, as
// libvlccore's headers define short macros of their own.
#include <vlc_common.h>
#include <vlc_variables.h>

#include "monitor/frame_capture.h"

namespace qora {

namespace {

void SetBool(vlc_object_t* object, const char* name, bool value) {
  var_Create(object, name, VLC_VAR_BOOL);
  var_SetBool(object, name, value);
}

}  // namespace

void KeepLatePictures(libvlc_media_player_t* media_player) {
  if (media_player == nullptr) return;
  vlc_object_t* object = reinterpret_cast<vlc_object_t*>(media_player);
  // Read by the video output when it is made: a late picture is shown late
  // instead of dropped ("picture is too late").
  SetBool(object, "drop-late-frames", false);
  // Read by libavcodec's decoder when it opens: no frames skipped to catch
  // up.
  SetBool(object, "avcodec-hurry-up", false);
  // Read by the frame-stamp module's decoder when it opens: the pictures
  // libvlc's video output would replace unrendered (the first one on an
  // empty screen) or drop at a size change wait until it has rendered
  // them.
  SetBool(object, "qora-every-picture", true);
}

void TapStamps(libvlc_media_player_t* media_player, VLCCallbackContext* context) {
  if (media_player == nullptr) return;
  // The variables the stamp channel made on the media player; the module's
  // filter reads them when the video output opens it.
  vlc_object_t* object = reinterpret_cast<vlc_object_t*>(media_player);
  void (*callback)(void*, int64_t) = FrameCaptureStamp;
  var_SetAddress(object, "qora-stamp-callback", reinterpret_cast<void*>(callback));
  var_SetAddress(object, "qora-stamp-context", context);
}

}  // namespace qora
