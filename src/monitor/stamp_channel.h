// The direct channel from the companion frame-stamp module to the player
// that owns the video output: no log text, no binding of log contexts to
// players by order of arrival. Two libvlccore variables on the player's
// libvlc_media_player_t, "qora-stamp-callback" (a function address) and
// "qora-stamp-context" (the player), which the module's video filter finds
// by inheritance through its parents (filter, video output, media player).
// The module calls the function with the context and the media timestamp
// of each picture the video output renders; without the variables (another
// host of the module) it writes its log line instead.
//
// Exact frame seeks go the other way, through a third variable,
// "qora-seek", which the module's decoder reads at every flush: before an
// exact seek the player aims it at the frame sought, and the decoder drops
// every picture before that frame, so that the first picture the video
// output shows after the seek is the frame, paused or playing. Every other
// seek clears the aim first. At the flush that reads a new aim the decoder
// writes the aim's number back into "qora-seek-read", so that a player can
// tell when libvlc has carried out a seek, into "qora-seek-lead" how much
// earlier than a frame its key frame is decoded and into "qora-seek-gap" how
// much earlier any block is; after each drain it decodes it writes the
// number of the aim it holds into "qora-seek-drained", and after a flush
// that may have lost libvlc's paused picture grant (a picture taken after a
// newer seek was asked) the number of the last aim it read into
// "qora-seek-flushed". From the media's first block it reads where the video
// starts, "qora-video-start": stamps count from the video's first picture.
//
// The module tells in "qora-ahead" how many pictures its decoder has queued
// behind the one the video output shows: a paused player's step shows the
// first of them. In "qora-copies" it tells what it keeps for steps back:
// copies of the pictures decoded, while paused, before the one on screen.
//
// Before libvlc makes or remakes the video output for a new picture format,
// the decoder writes the picture's visible size and orientation into
// "qora-picture-size": a memory output is offered only the decoder's
// padded buffer size.
#ifndef QORA_MONITOR_STAMP_CHANNEL_H
#define QORA_MONITOR_STAMP_CHANNEL_H

#include <vlc/vlc.h>

#include <cstdint>

namespace qora {

class VlcMediaPlayer;

// Creates the variables on a new media player, before it plays.
void AttachStampChannel(libvlc_media_player_t* media_player, VlcMediaPlayer* player);

// Aims the next seek at the frame whose pictures are stamped from
// `keep_from` (microseconds, as the stamps) to before `shown_below`;
// `reads_to_end` when libvlc's reading for the seek meets the end of the
// stream (the decoder then makes sure its drain comes).
// Returns the aim's number.
int64_t AimFrameSeek(libvlc_media_player_t* media_player, int64_t keep_from,
                     int64_t shown_below, bool reads_to_end);
// Any other seek: the decoder keeps every picture, as libvlc decides.
void ClearFrameSeek(libvlc_media_player_t* media_player);
// Aims the next seek at no frame: the decoder drops every picture until
// the next aim. Returns the aim's number.
int64_t AimAtNothing(libvlc_media_player_t* media_player);
// The number of the last aim a decoder's flush has read ("qora-seek-read"),
// and of the aim the decoder held when it last decoded a drain
// ("qora-seek-drained"); 0 before. The decoder writes them on its thread.
int64_t ReadAim(libvlc_media_player_t* media_player);
// The number of the last aim made for the player's next seek, read or not.
int64_t LastAim(libvlc_media_player_t* media_player);
int64_t DrainedAim(libvlc_media_player_t* media_player);
// The number of the aim the decoder held after its last flush that may have
// lost the paused picture grant ("qora-seek-flushed"), written as the flush
// ends, before the next block.
int64_t FlushedAim(libvlc_media_player_t* media_player);

// How many pictures the player's decoder has queued behind the one on
// screen ("qora-ahead"), as the module last told; 0 before.
int64_t PicturesAhead(libvlc_media_player_t* media_player);

// The copies of pictures the player's decoder keeps for steps back
// ("qora-copies"): how many, their bytes, and the stamps of the first and
// the last (a run of consecutive frames), -1 when none. A paused exact seek
// to a frame of the run is shown from its copy. At most 32 copies and
// 128 MB (qora_sdk.h).
struct KeptCopies {
  int64_t count = 0;
  int64_t bytes = 0;
  int64_t first = -1;
  int64_t last = -1;
};
KeptCopies CopiesKept(libvlc_media_player_t* media_player);

// How much earlier than a frame's stamp libvlc's seek must be for its reader
// to start at the frame's own key frame, in microseconds, as the module's
// decoder has seen the media so far ("qora-seek-lead"); 0 before.
int64_t SeekLeadUs(libvlc_media_player_t* media_player);

// The media timestamp of the video's first picture, in microseconds, as the
// module's decoder read it from the media's first block
// ("qora-video-start"); 0 before, or when it could not. Stamps count from
// it: a stamp plus this is libvlc's time of the picture.
int64_t VideoStartUs(libvlc_media_player_t* media_player);
// Whether the decoder has read it yet.
bool VideoStartRead(libvlc_media_player_t* media_player);
// Tells the module's decoders where the video starts, read from the media's
// headers before it plays: they then take it as read.
void SetVideoStart(libvlc_media_player_t* media_player, int64_t start_us);

// The frame rate the module's decoder found in the video stream itself
// ("qora-video-rate", told when the decoder sets up its pictures), in frames
// per second; 0 before, or when the stream gives none. Where libvlc's track
// has no rate (HLS, whose playlist and MPEG-TS segments give none) it is
// the media's rate.
double VideoRateTold(libvlc_media_player_t* media_player);

// How much earlier than its presentation libvlc's reader dates the
// decoding of any block of the media, in microseconds, the most the
// module's decoder has seen ("qora-seek-gap"); 0 before. A seek whose
// reading meets the end of the stream is made that much earlier, or libvlc
// would drop its frame as preroll.
int64_t SeekGapUs(libvlc_media_player_t* media_player);

// The visible size and orientation (libvlc's, 0 upright) of the pictures
// the module's decoder last set its output to; zeros before. Written on the
// decoder's thread just before libvlc makes the video output for them, so
// a memory output's format callback finds them there.
struct ToldPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t orientation = 0;
};
ToldPicture PictureSizeTold(libvlc_media_player_t* media_player);

// How much media libvlc buffers after a seek before it ends its buffering,
// in ms: the larger of its file and network caching.
int64_t SeekCachingMs(libvlc_media_player_t* media_player);

// What the module calls, on the video output's thread. The player is told
// only while it is in the routing list (joined at Opening, left at the end
// of media and at destruction), under the list's lock, as for a log line.
void OnDirectStamp(void* context, int64_t timestamp);

}  // namespace qora

#endif  // QORA_MONITOR_STAMP_CHANNEL_H
