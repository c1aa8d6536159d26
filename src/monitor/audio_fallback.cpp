#include "monitor/audio_fallback.h"

#include <vlc_common.h>
#include <vlc_variables.h>

#include <cstdint>
#include <cstring>

#include "logging/log.h"
#include "logging/log_text.h"
#include "monitor/player_ctx_list.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// libvlc's decoder writes it when it could not start an audio output.
constexpr char kAudioOutputFailed[] = "failed to create audio output";
// libvlc's output without a device.
constexpr char kNoDeviceOutput[] = "adummy";

}  // namespace

void NoteAudioOutputFailure(const libvlc_log_t* context, const char* text) {
  if (context == nullptr || std::strcmp(text, kAudioOutputFailed) != 0) return;
  const char* module = nullptr;
  const char* header = nullptr;
  uintptr_t id = 0;
  libvlc_log_get_object(context, &module, &header, &id);
  // The id is the object that writes the line, the decoder, alive while it
  // writes; its parents (input, media player) outlive it.
  for (auto* object = reinterpret_cast<vlc_object_t*>(id); object != nullptr;
       object = object->obj.parent) {
    if (var_Type(object, "qora-stamp-context") == 0) continue;
    PlayerCtxList::Instance().RouteAudioOutputFailure(
        static_cast<VlcMediaPlayer*>(var_GetAddress(object, "qora-stamp-context")));
    return;
  }
}

void VlcMediaPlayer::PostAudioOutputFailure() {
  const uint64_t session = session_.load();
  loop_.Post([this, session] {
    if (session != session_.load() || media_player_ == nullptr || no_device_output_) return;
    // The output without a device never reports mute or volume changes:
    // the host's settings are kept by the player from here on.
    const int mute = libvlc_audio_get_mute(media_player_);
    const int volume = libvlc_audio_get_volume(media_player_);
    if (mute >= 0) device_less_mute_ = mute != 0;
    if (volume >= 0) device_less_volume_ = volume;
    no_device_output_ = true;
    const bool set = libvlc_audio_output_set(media_player_, kNoDeviceOutput) == 0;
    QORA_LOG_WARNING() << "VlcMediaPlayer: no audio output could be started (no sound device?);"
                       << (set ? " the sound goes to an output without a device"
                               : " libvlc's output without a device is missing")
                       << ", player uuid : " << LogText(player_uuid_);
  });
}

}  // namespace qora
