#include "monitor/audio_fallback.h"

#include <vlc_common.h>
#include <vlc_variables.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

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
  // The decoder's parents (input, media player) outlive it; the media
  // player is the object that carries the stamp channel's variables.
  vlc_object_t* object = reinterpret_cast<vlc_object_t*>(id);
  while (object != nullptr && var_Type(object, "qora-stamp-callback") == 0)
    object = object->obj.parent;
  if (object == nullptr) return;
  char* output = var_GetString(object, "aout");
  const bool moved = output != nullptr && std::strncmp(output, kNoDeviceOutput,
                                                       sizeof kNoDeviceOutput - 1) == 0;
  std::free(output);
  // Already on the output without a device: a failure there is libvlc's to
  // report, and switching again would not end it.
  if (moved) return;
  auto* media_player = reinterpret_cast<libvlc_media_player_t*>(object);
  // libvlc holds its log's lock during this call, and makes an audio output
  // under the lock of the player's output while logging: the switch, which
  // takes that lock, is made on a thread of its own, which this one waits
  // for (the log's lock lets other readers in, so that thread logs freely).
  // The decoder stays here meanwhile, so the media player stays alive.
  bool switched = false;
  try {
    std::thread([&] { switched = libvlc_audio_output_set(media_player, kNoDeviceOutput) == 0; })
        .join();
  } catch (const std::system_error&) {
    return;  // no thread: the decoder goes on trying, as libvlc does
  }
  PlayerCtxList::Instance().RouteAudioOutputFailure(
      static_cast<VlcMediaPlayer*>(var_GetAddress(object, "qora-stamp-context")), switched);
}

void VlcMediaPlayer::NoteAudioOutputMoved(bool switched) {
  // The output without a device reports neither mute nor volume: from here
  // on the player answers the host's own settings.
  if (switched) no_device_output_.store(true);
  QORA_LOG_WARNING() << "VlcMediaPlayer: no audio output could be started (no sound device?);"
                     << (switched ? " the sound goes to an output without a device"
                                  : " libvlc's output without a device is missing")
                     << ", player uuid : " << LogText(player_uuid_);
}

}  // namespace qora
