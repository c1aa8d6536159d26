// Track lists and statistics leave the library as copies in the public
// records, which mirror libvlc's records field for field; codec descriptions
// come straight from libvlc.
#include <vlc/vlc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "engine/api_log.h"
#include "engine/engine.h"
#include "engine/null_outputs.h"
#include "platform/platform.h"

namespace qora {

namespace {

// Compares offset and size but not type, so two fields of equal width and different types still
// pass. The checks cost nothing at run time: a layout that has drifted stops the build.
#define SAME_FIELD(ours, theirs, our_field, their_field)                     \
  static_assert(offsetof(ours, our_field) == offsetof(theirs, their_field) && \
                    sizeof(ours::our_field) == sizeof(theirs::their_field),   \
                #ours "." #our_field " differs from libvlc")

// The total size catches what the field lines can't, such as a member that libvlc adds at the end
// and that is named nowhere here.
static_assert(sizeof(MediaTrack) == sizeof(libvlc_media_track_t), "MediaTrack");
SAME_FIELD(MediaTrack, libvlc_media_track_t, codec, i_codec);
SAME_FIELD(MediaTrack, libvlc_media_track_t, source_fourcc, i_original_fourcc);
SAME_FIELD(MediaTrack, libvlc_media_track_t, id, i_id);
SAME_FIELD(MediaTrack, libvlc_media_track_t, type, i_type);
SAME_FIELD(MediaTrack, libvlc_media_track_t, profile, i_profile);
SAME_FIELD(MediaTrack, libvlc_media_track_t, level, i_level);
// libvlc keeps the audio, video and subtitle pointers in one union, so checking detail against
// audio settles the place of all three.
SAME_FIELD(MediaTrack, libvlc_media_track_t, detail, audio);
SAME_FIELD(MediaTrack, libvlc_media_track_t, bitrate, i_bitrate);
SAME_FIELD(MediaTrack, libvlc_media_track_t, language, psz_language);
SAME_FIELD(MediaTrack, libvlc_media_track_t, description, psz_description);

static_assert(sizeof(AudioTrack) == sizeof(libvlc_audio_track_t), "AudioTrack");
SAME_FIELD(AudioTrack, libvlc_audio_track_t, channels, i_channels);
SAME_FIELD(AudioTrack, libvlc_audio_track_t, rate, i_rate);

static_assert(sizeof(VideoTrack) == sizeof(libvlc_video_track_t), "VideoTrack");
SAME_FIELD(VideoTrack, libvlc_video_track_t, height, i_height);
SAME_FIELD(VideoTrack, libvlc_video_track_t, width, i_width);
SAME_FIELD(VideoTrack, libvlc_video_track_t, sar_num, i_sar_num);
SAME_FIELD(VideoTrack, libvlc_video_track_t, sar_den, i_sar_den);
SAME_FIELD(VideoTrack, libvlc_video_track_t, frame_rate_num, i_frame_rate_num);
SAME_FIELD(VideoTrack, libvlc_video_track_t, frame_rate_den, i_frame_rate_den);
SAME_FIELD(VideoTrack, libvlc_video_track_t, orientation, i_orientation);
SAME_FIELD(VideoTrack, libvlc_video_track_t, projection, i_projection);
// This compares the pointer or record only as a whole; the members of a viewpoint are compared one
// by one under VideoViewpoint.
SAME_FIELD(VideoTrack, libvlc_video_track_t, pose, pose);

static_assert(sizeof(SubtitleTrack) == sizeof(libvlc_subtitle_track_t),
              "SubtitleTrack");
SAME_FIELD(SubtitleTrack, libvlc_subtitle_track_t, encoding, psz_encoding);

static_assert(sizeof(VideoViewpoint) == sizeof(libvlc_video_viewpoint_t),
              "VideoViewpoint");
SAME_FIELD(VideoViewpoint, libvlc_video_viewpoint_t, yaw, f_yaw);
SAME_FIELD(VideoViewpoint, libvlc_video_viewpoint_t, pitch, f_pitch);
SAME_FIELD(VideoViewpoint, libvlc_video_viewpoint_t, roll, f_roll);
SAME_FIELD(VideoViewpoint, libvlc_video_viewpoint_t, field_of_view,
           f_field_of_view);

static_assert(sizeof(MediaStats) == sizeof(libvlc_media_stats_t), "MediaStats");
SAME_FIELD(MediaStats, libvlc_media_stats_t, read_bytes, i_read_bytes);
SAME_FIELD(MediaStats, libvlc_media_stats_t, input_bitrate, f_input_bitrate);
SAME_FIELD(MediaStats, libvlc_media_stats_t, demux_read_bytes,
           i_demux_read_bytes);
SAME_FIELD(MediaStats, libvlc_media_stats_t, demux_bitrate, f_demux_bitrate);
SAME_FIELD(MediaStats, libvlc_media_stats_t, demux_corrupted,
           i_demux_corrupted);
SAME_FIELD(MediaStats, libvlc_media_stats_t, demux_discontinuity,
           i_demux_discontinuity);
SAME_FIELD(MediaStats, libvlc_media_stats_t, decoded_video, i_decoded_video);
SAME_FIELD(MediaStats, libvlc_media_stats_t, decoded_audio, i_decoded_audio);
SAME_FIELD(MediaStats, libvlc_media_stats_t, displayed_pictures,
           i_displayed_pictures);
SAME_FIELD(MediaStats, libvlc_media_stats_t, lost_pictures, i_lost_pictures);
SAME_FIELD(MediaStats, libvlc_media_stats_t, played_abuffers,
           i_played_abuffers);
SAME_FIELD(MediaStats, libvlc_media_stats_t, lost_abuffers, i_lost_abuffers);
SAME_FIELD(MediaStats, libvlc_media_stats_t, sent_packets, i_sent_packets);
SAME_FIELD(MediaStats, libvlc_media_stats_t, sent_bytes, i_sent_bytes);
SAME_FIELD(MediaStats, libvlc_media_stats_t, send_bitrate, f_send_bitrate);

#undef SAME_FIELD

// Everything handed out lives on the C heap, so that mediaReleaseTracks can
// free it with free whatever allocator the host uses.
template <typename Record>
Record* AllocateCopy(const Record& source) {
  // The copy is shallow: pointers inside the record are carried over as they are, so a caller must
  // already have replaced borrowed ones with duplicates.
  void* memory = std::malloc(sizeof(Record));
  if (memory == nullptr) throw std::bad_alloc();
  return new (memory) Record(source);
}

// Builds the record on the stack, with its texts duplicated and its detail allocated, and moves it
// to the heap last. The result keeps no text or detail of libvlc's, which lets mediaGetTracks
// release the source list straight afterwards. Whatever is allocated here needs a matching free in
// mediaReleaseTracks.
MediaTrack* CopyTrack(const libvlc_media_track_t& source) {
  MediaTrack copy{};
  copy.codec = source.i_codec;
  copy.source_fourcc = source.i_original_fourcc;
  copy.id = source.i_id;
  copy.type = source.i_type;
  copy.profile = source.i_profile;
  copy.level = source.i_level;
  copy.bitrate = source.i_bitrate;
  copy.language = platform::DuplicateText(source.psz_language);
  copy.description = platform::DuplicateText(source.psz_description);
  // libvlc allocates the detail of every audio, video and text track; a
  // missing one is passed on as no detail rather than read.
  switch (source.audio != nullptr ? source.i_type : libvlc_track_unknown) {
    // Reading libvlc's record through AudioTrack relies on the layout assertions above; the fields
    // are copied in one go without being named.
    case libvlc_track_audio:
      copy.audio = AllocateCopy(
          *reinterpret_cast<const AudioTrack*>(source.audio));
      break;
    case libvlc_track_video:
      copy.video = AllocateCopy(
          *reinterpret_cast<const VideoTrack*>(source.video));
      break;
    // Unlike the audio detail, this one holds a text pointer. A flat copy would leave encoding
    // pointing into memory that libvlc_media_tracks_release frees, so the text is duplicated
    // first.
    case libvlc_track_text: {
      SubtitleTrack subtitle{
          platform::DuplicateText(source.subtitle->psz_encoding)};
      copy.subtitle = AllocateCopy(subtitle);
      break;
    }
    // Reached for an unknown type and also for a missing detail. copy.type keeps libvlc's value in
    // both cases, so a text track can arrive with a null subtitle, and mediaReleaseTracks tests
    // for that.
    default:
      copy.detail = nullptr;
      break;
  }
  return AllocateCopy(copy);
}

}  // namespace

// Writes *tracks only when there is at least one track. A player without tracks gives kOk with a
// count of 0 and leaves *tracks as the host had it, so the count tells whether the list may be
// read.
ErrorCode QORAEngineImpl::mediaGetTracks(const char* player_uuid,
                                         MediaTrack*** tracks,
                                         uint32_t* count) {
  LogApiInfo("mediaGetTracks");
  if (NullOutput("mediaGetTracks", tracks, count)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) {
    *count = 0;
    return kPlayerNotFound;
  }
  libvlc_media_track_t** source = nullptr;
  // source starts as null, and the number counts only together with a list: 2 with a null source
  // is reported as 0 tracks.
  const uint32_t number = player->GetTracks(&source, false);
  if (number > 0 && source != nullptr) {
    auto list = static_cast<MediaTrack**>(
        std::malloc(sizeof(MediaTrack*) * number));
    if (list == nullptr) {
      // The throw skips the release at the end of the method, so libvlc's list has to be given
      // back here.
      libvlc_media_tracks_release(source, number);
      throw std::bad_alloc();
    }
    // A null entry keeps its slot, so the indexes match libvlc's and the count stays true;
    // mediaReleaseTracks skips such slots.
    for (uint32_t i = 0; i < number; ++i)
      list[i] = source[i] != nullptr ? CopyTrack(*source[i]) : nullptr;
    *tracks = list;
  }
  *count = source != nullptr ? number : 0;
  // Comes after the last copy, because CopyTrack reads from this memory. A non-null list with a
  // number of 0 is released too.
  if (source != nullptr) libvlc_media_tracks_release(source, number);
  return kOk;
}

// Takes back a list from mediaGetTracks with the count given there; a smaller count would leave
// the remaining tracks allocated. A null list is accepted and does nothing. Inner allocations go
// before the record that points to them.
void QORAEngineImpl::mediaReleaseTracks(MediaTrack** tracks, uint32_t count) {
  LogApiInfo("mediaReleaseTracks");
  if (tracks == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    MediaTrack* track = tracks[i];
    if (track == nullptr) continue;
    // Only a text detail has a text of its own. The type must still be the one mediaGetTracks
    // stored, since it decides whether the detail is read as a subtitle record.
    if (track->type == kTrackText && track->subtitle != nullptr)
      std::free(track->subtitle->encoding);
    std::free(track->language);
    std::free(track->description);
    // One call serves audio, video and subtitle details, which share this pointer; free accepts
    // the null of a track without detail.
    std::free(track->detail);
    std::free(track);
  }
  std::free(tracks);
}

// The cast carries the number over unchanged, so TrackType has to use libvlc's values. The
// returned text is no C heap copy, and the host must not free it.
const char* QORAEngineImpl::mediaGetCodecDescription(TrackType type,
                                                     uint32_t codec) {
  LogApiInfo("mediaGetCodecDescription");
  return libvlc_media_get_codec_description(
      static_cast<libvlc_track_type_t>(type), codec);
}

ErrorCode QORAEngineImpl::mediaGetStats(const char* player_uuid,
                                        MediaStats* stats) {
  LogApiDebug("mediaGetStats");
  if (NullOutput("mediaGetStats", stats)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  libvlc_media_stats_t source{};
  // A player that can't deliver statistics gives the same code as an unknown name. The host's
  // record is untouched in both cases, because libvlc fills the local source first.
  if (!player->GetStats(&source)) return kPlayerNotFound;
  // libvlc gives bit rates in bytes per millisecond.
  constexpr float kToBitsPerSecond = 8000.0f;
  stats->read_bytes = source.i_read_bytes;
  // One byte per millisecond is 1000 bytes or 8000 bits per second, so 250 becomes 2000000. The
  // three bit rates are scaled this way, which rules out copying the whole record at once; the
  // counters pass unchanged.
  stats->input_bitrate = source.f_input_bitrate * kToBitsPerSecond;
  stats->demux_read_bytes = source.i_demux_read_bytes;
  stats->demux_bitrate = source.f_demux_bitrate * kToBitsPerSecond;
  stats->demux_corrupted = source.i_demux_corrupted;
  stats->demux_discontinuity = source.i_demux_discontinuity;
  stats->decoded_video = source.i_decoded_video;
  stats->decoded_audio = source.i_decoded_audio;
  stats->displayed_pictures = source.i_displayed_pictures;
  stats->lost_pictures = source.i_lost_pictures;
  stats->played_abuffers = source.i_played_abuffers;
  stats->lost_abuffers = source.i_lost_abuffers;
  stats->sent_packets = source.i_sent_packets;
  stats->sent_bytes = source.i_sent_bytes;
  stats->send_bitrate = source.f_send_bitrate * kToBitsPerSecond;
  return kOk;
}

}  // namespace qora
