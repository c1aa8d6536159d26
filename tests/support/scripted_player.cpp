/*
 * Hands the engine a deep copy of the scripted tracks, so the caller can release its list while
 * the test keeps its own structs and can be asked again.
 */
#include "support/scripted_player.h"

#include <cstdlib>
#include <cstring>

namespace qora_test {

namespace {

char* Duplicate(const char* text) { return text ? strdup(text) : nullptr; }

// Copies the bytes only: pointers inside the struct still point at the source's data until
// GetTracks replaces them.
template <typename T>
T* HeapCopy(const T* source) {
  T* copy = static_cast<T*>(std::malloc(sizeof(T)));
  std::memcpy(copy, source, sizeof(T));
  return copy;
}

}  // namespace

// Builds the list the way libvlc does, on the C heap, so that the engine's
// libvlc_media_tracks_release frees exactly what was made here.
uint32_t ScriptedPlayer::GetTracks(libvlc_media_track_t*** out, bool parse) {
  Record(std::string("GetTracks(") + (parse ? "parse" : "no parse") + ")");
  // With no tracks `out` is left unwritten, so only the returned 0 tells the caller there is no
  // list.
  if (tracks.empty()) return 0;
  auto list = static_cast<libvlc_media_track_t**>(
      std::malloc(sizeof(libvlc_media_track_t*) * tracks.size()));
  for (size_t i = 0; i < tracks.size(); ++i) {
    const libvlc_media_track_t* source = tracks[i];
    if (source == nullptr) {
      list[i] = nullptr;
      continue;
    }
    libvlc_media_track_t* track = HeapCopy(source);
    track->psz_language = Duplicate(source->psz_language);
    track->psz_description = Duplicate(source->psz_description);
    switch (source->i_type) {
      case libvlc_track_audio:
        track->audio = HeapCopy(source->audio);
        break;
      case libvlc_track_video:
        track->video = HeapCopy(source->video);
        break;
      case libvlc_track_text:
        track->subtitle = HeapCopy(source->subtitle);
        track->subtitle->psz_encoding = Duplicate(source->subtitle->psz_encoding);
        break;
      default:
        // Drops the pointer copied from the source, so the copy shares no detail struct with the
        // test's track.
        track->audio = nullptr;
        break;
    }
    list[i] = track;
  }
  *out = list;
  return static_cast<uint32_t>(tracks.size());
}

}  // namespace qora_test
