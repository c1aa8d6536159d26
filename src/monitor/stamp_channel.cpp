/*
 * Exchanges seek aims, stamps and picture facts with the frame-stamp module through named
 * variables on the libvlc media player object. AttachStampChannel creates them and has to run
 * before the other functions are used. Aims go out as a text plus a number, and the module answers
 * by writing numbers back, which the getters read without waiting. Stamps come in through
 * OnDirectStamp, which leaves it to PlayerCtxList to check that the player is still listed. The
 * only state held here is the process-wide aim counter.
 */
#include "monitor/stamp_channel.h"

// libvlccore's object variables; kept to this file, as its headers define
// short macros of their own.
#include <vlc_common.h>
#include <vlc_variables.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "monitor/player_ctx_list.h"

namespace qora {

namespace {

// These names are shared with the module: a string changed here must change there too.
constexpr char kSeekVariable[] = "qora-seek";
constexpr char kSeekNumberVariable[] = "qora-seek-number";
constexpr char kSeekReadVariable[] = "qora-seek-read";
constexpr char kSeekLeadVariable[] = "qora-seek-lead";
constexpr char kVideoStartVariable[] = "qora-video-start";
constexpr char kVideoRateVariable[] = "qora-video-rate";
constexpr char kSeekGapVariable[] = "qora-seek-gap";
constexpr char kSeekDrainedVariable[] = "qora-seek-drained";
constexpr char kSeekFlushedVariable[] = "qora-seek-flushed";
constexpr char kPictureSizeVariable[] = "qora-picture-size";
constexpr char kAheadVariable[] = "qora-ahead";
constexpr char kCopiesVariable[] = "qora-copies";

// Numbers of aims, process-wide: an aim is new to a decoder when its number
// differs from the last one it read.
std::atomic<int64_t> aims_made{0};

// The aim first, then its number: a decoder that sees the number finds the
// aim already there (libvlccore's variables are each locked).
void SetAim(libvlc_media_player_t* media_player, const char* aim, int64_t number) {
  vlc_object_t* object = reinterpret_cast<vlc_object_t*>(media_player);
  var_SetString(object, kSeekVariable, aim);
  var_SetInteger(object, kSeekNumberVariable, number);
}

int64_t Aim(libvlc_media_player_t* media_player, int64_t keep_from, int64_t shown_below,
            bool reads_to_end) {
  // The atomic increment gives each aim its own number, even when players aim from different
  // threads. The first is 1, which leaves 0 to mean that there is no aim yet. One player's numbers
  // grow but may skip, say from 5 to 8, when others aim in between.
  const int64_t number = ++aims_made;
  char aim[96];
  // Aim 7 for a frame stamped from 40000 to before 80000, not reading to the end, becomes "7 40000
  // 80000 0". Three 64-bit numbers of at most 20 characters, the blanks, the flag and the final
  // null take 65 bytes, so 96 suffice.
  std::snprintf(aim, sizeof aim, "%" PRId64 " %" PRId64 " %" PRId64 " %d", number, keep_from,
                shown_below, reads_to_end ? 1 : 0);
  SetAim(media_player, aim, number);
  return number;
}

}  // namespace

void AttachStampChannel(libvlc_media_player_t* media_player, VlcMediaPlayer* player) {
  if (media_player == nullptr) return;
  // A libvlc_media_player_t is a libvlccore object: its children, the video
  // outputs and their filters among them, inherit its variables.
  vlc_object_t* object = reinterpret_cast<vlc_object_t*>(media_player);
  // The typed pointer makes the compiler check OnDirectStamp's signature before the cast to void*
  // hides it.
  void (*callback)(void*, int64_t) = OnDirectStamp;
  var_Create(object, "qora-stamp-callback", VLC_VAR_ADDRESS);
  var_SetAddress(object, "qora-stamp-callback", reinterpret_cast<void*>(callback));
  var_Create(object, "qora-stamp-context", VLC_VAR_ADDRESS);
  var_SetAddress(object, "qora-stamp-context", player);
  var_Create(object, kSeekVariable, VLC_VAR_STRING);
  var_Create(object, kSeekNumberVariable, VLC_VAR_INTEGER);
  var_Create(object, kSeekReadVariable, VLC_VAR_INTEGER);
  var_Create(object, kSeekLeadVariable, VLC_VAR_INTEGER);
  var_Create(object, kSeekGapVariable, VLC_VAR_INTEGER);
  var_Create(object, kSeekDrainedVariable, VLC_VAR_INTEGER);
  var_Create(object, kSeekFlushedVariable, VLC_VAR_INTEGER);
  var_Create(object, kPictureSizeVariable, VLC_VAR_INTEGER);
  // Not read yet: the first decoder of the media reads it.
  var_Create(object, kVideoStartVariable, VLC_VAR_INTEGER);
  // Zero is a valid start, so -1 marks "not read": VideoStartRead tests for it and VideoStartUs
  // turns it into 0.
  var_SetInteger(object, kVideoStartVariable, -1);
  var_Create(object, kVideoRateVariable, VLC_VAR_INTEGER);
  var_Create(object, kAheadVariable, VLC_VAR_INTEGER);
  var_Create(object, kCopiesVariable, VLC_VAR_STRING);
}

int64_t AimFrameSeek(libvlc_media_player_t* media_player, int64_t keep_from,
                     int64_t shown_below, bool reads_to_end) {
  if (media_player == nullptr) return 0;
  return Aim(media_player, keep_from, shown_below, reads_to_end);
}

int64_t AimAtNothing(libvlc_media_player_t* media_player) {
  if (media_player == nullptr) return 0;
  // No stamp is below the largest: every picture goes.
  constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
  return Aim(media_player, kNever, kNever, false);
}

namespace {

int64_t NumberOf(libvlc_media_player_t* media_player, const char* variable) {
  if (media_player == nullptr) return 0;
  return var_GetInteger(reinterpret_cast<vlc_object_t*>(media_player), variable);
}

}  // namespace

// Compare it with the number an aim returned: while aim 12 is out and this still gives 11, no
// flush has read aim 12.
int64_t ReadAim(libvlc_media_player_t* media_player) {
  return NumberOf(media_player, kSeekReadVariable);
}

int64_t LastAim(libvlc_media_player_t* media_player) {
  return NumberOf(media_player, kSeekNumberVariable);
}

int64_t DrainedAim(libvlc_media_player_t* media_player) {
  return NumberOf(media_player, kSeekDrainedVariable);
}

int64_t FlushedAim(libvlc_media_player_t* media_player) {
  return NumberOf(media_player, kSeekFlushedVariable);
}

void ClearFrameSeek(libvlc_media_player_t* media_player) {
  if (media_player == nullptr) return;
  const int64_t number = ++aims_made;
  char aim[32];
  // A number without a range asks for no frame. It is still a new number, or the decoder would not
  // notice the change and would keep its old aim.
  std::snprintf(aim, sizeof aim, "%" PRId64, number);
  SetAim(media_player, aim, number);
}

int64_t PicturesAhead(libvlc_media_player_t* media_player) {
  return NumberOf(media_player, kAheadVariable);
}

KeptCopies CopiesKept(libvlc_media_player_t* media_player) {
  KeptCopies kept;
  if (media_player == nullptr) return kept;
  char* text = var_GetString(reinterpret_cast<vlc_object_t*>(media_player), kCopiesVariable);
  if (text == nullptr) return kept;
  long long count = 0, bytes = 0, first = -1, last = -1;
  // All four numbers must parse, or the defaults stand: "3 9331200 40000 120000" gives three
  // copies stamped 40000 to 120000, while "3 9331200" leaves count 0 and the stamps at -1.
  if (std::sscanf(text, "%lld %lld %lld %lld", &count, &bytes, &first, &last) == 4) {
    kept.count = count;
    kept.bytes = bytes;
    kept.first = first;
    kept.last = last;
  }
  // var_GetString returns a heap copy that the caller has to free.
  std::free(text);
  return kept;
}

int64_t SeekLeadUs(libvlc_media_player_t* media_player) {
  return NumberOf(media_player, kSeekLeadVariable);
}

int64_t VideoStartUs(libvlc_media_player_t* media_player) {
  return std::max<int64_t>(0, NumberOf(media_player, kVideoStartVariable));
}

void SetVideoStart(libvlc_media_player_t* media_player, int64_t start_us) {
  // A negative start is refused because it would read as "not read yet".
  if (media_player == nullptr || start_us < 0) return;
  var_SetInteger(reinterpret_cast<vlc_object_t*>(media_player), kVideoStartVariable, start_us);
}

bool VideoStartRead(libvlc_media_player_t* media_player) {
  // The null test is needed: NumberOf gives 0 for a null player, which would pass as a start
  // already read.
  return media_player != nullptr && NumberOf(media_player, kVideoStartVariable) >= 0;
}

double VideoRateTold(libvlc_media_player_t* media_player) {
  const uint64_t rate = static_cast<uint64_t>(NumberOf(media_player, kVideoRateVariable));
  // The numerator is in the upper 32 bits, the denominator in the lower: 30000 over 1001 gives
  // about 29.97. If either is 0 the result is 0, which also avoids dividing by zero.
  const uint32_t numerator = static_cast<uint32_t>(rate >> 32);
  const uint32_t denominator = static_cast<uint32_t>(rate & 0xffffffffu);
  return numerator != 0 && denominator != 0 ? double(numerator) / double(denominator) : 0.0;
}

int64_t SeekGapUs(libvlc_media_player_t* media_player) {
  return NumberOf(media_player, kSeekGapVariable);
}

ToldPicture PictureSizeTold(libvlc_media_player_t* media_player) {
  // One integer, as the module packs it: width, height, orientation.
  const uint64_t size = static_cast<uint64_t>(NumberOf(media_player, kPictureSizeVariable));
  ToldPicture told;
  // Width takes bits 0 to 23, height bits 24 to 47, orientation the top 16: 1920 + (1080 << 24)
  // reads as 1920 by 1080, orientation 0.
  told.width = static_cast<uint32_t>(size & 0xffffff);
  told.height = static_cast<uint32_t>((size >> 24) & 0xffffff);
  told.orientation = static_cast<int32_t>(size >> 48);
  return told;
}

int64_t SeekCachingMs(libvlc_media_player_t* media_player) {
  if (media_player == nullptr) return 0;
  vlc_object_t* object = reinterpret_cast<vlc_object_t*>(media_player);
  // Inherited lookups climb to the parent objects when the player has no such variable itself.
  // With 300 and 1000 the result is 1000.
  return std::max<int64_t>(var_InheritInteger(object, "file-caching"),
                           var_InheritInteger(object, "network-caching"));
}

void OnDirectStamp(void* context, int64_t timestamp) {
  // The context is the pointer AttachStampChannel stored, so it is cast back to that same type.
  PlayerCtxList::Instance().RouteDirectStamp(static_cast<VlcMediaPlayer*>(context), timestamp);
}

}  // namespace qora
