// Compiled with -fsyntax-only for 32-bit Linux (-m32), for 32-bit Windows
// (MinGW-w64's i686 compiler) and natively: the record layouts a host is
// built against must not move.
#include <cstddef>
#include <type_traits>

#include "qora_sdk.h"

using namespace qora;

// Stringizing both arguments makes a failed check name the exact field, for example
// "OpenParam.mute".
#define OFFSET(record, field, value) \
  static_assert(offsetof(record, field) == (value), #record "." #field)

#if UINTPTR_MAX == 0xffffffffu
// Offsets behind pointer members are written in terms of kPtr, so one list of checks serves both
// 32-bit and 64-bit builds.
constexpr size_t kPtr = 4;
#else
constexpr size_t kPtr = 8;
#endif

static_assert(sizeof(ErrorCode) == 4 && sizeof(OpenMode) == 4 &&
              sizeof(PlayMode) == 4 && sizeof(TrackType) == 4, "enums are 32-bit");
static_assert(sizeof(bool) == 1, "booleans are one byte");
static_assert(sizeof(NativeWindow) == kPtr, "a window id is pointer-sized");
#if defined(_WIN32)
// HWND and uintptr_t have the same size, so the size check above cannot tell them apart; the exact
// type is compared as well.
static_assert(std::is_same<NativeWindow, HWND>::value, "a window is an HWND on Windows");
#else
static_assert(std::is_same<NativeWindow, uintptr_t>::value, "a window is an X11 id");
#endif

OFFSET(VideoCanvas, window, kPtr);
static_assert(sizeof(VideoCanvas) == 2 * kPtr, "VideoCanvas");

OFFSET(OpenParam, valid, 0);
OFFSET(OpenParam, from_position, 8);
OFFSET(OpenParam, fetch_frames, 16);
OFFSET(OpenParam, fetched_frames_count, 20);
OFFSET(OpenParam, fetched_frames_file_full_path, 24);
// With 4-byte pointers the two paths sit at 24 and 28 and the flags at 32 and 33; with 8-byte
// pointers they sit at 24, 32, 40 and 41. Tail padding then rounds the size up to 40 or 48.
OFFSET(OpenParam, fetched_frames_file_full_path_format, 24 + kPtr);
OFFSET(OpenParam, mute, 24 + 2 * kPtr);
OFFSET(OpenParam, filter_events, 25 + 2 * kPtr);
static_assert(sizeof(OpenParam) == (kPtr == 4 ? 40 : 48), "OpenParam");
// 32-bit x86 Linux aligns 8-byte members to only 4 inside a struct, while Windows uses 8. The
// record therefore has to force this alignment, or from_position and all that follows could shift
// between the two.
static_assert(alignof(OpenParam) == 8, "OpenParam alignment");

OFFSET(PlayParam, valid, 0);
OFFSET(PlayParam, start_position, 8);
OFFSET(PlayParam, end_position, 16);
static_assert(sizeof(PlayParam) == 24 && alignof(PlayParam) == 8, "PlayParam");

OFFSET(VideoViewpoint, yaw, 0);
OFFSET(VideoViewpoint, pitch, 4);
OFFSET(VideoViewpoint, roll, 8);
OFFSET(VideoViewpoint, field_of_view, 12);
static_assert(sizeof(VideoViewpoint) == 16, "VideoViewpoint");

OFFSET(AudioTrack, channels, 0);
OFFSET(AudioTrack, rate, 4);
static_assert(sizeof(AudioTrack) == 8, "AudioTrack");

OFFSET(VideoTrack, height, 0);
OFFSET(VideoTrack, width, 4);
OFFSET(VideoTrack, sar_num, 8);
OFFSET(VideoTrack, sar_den, 12);
OFFSET(VideoTrack, frame_rate_num, 16);
OFFSET(VideoTrack, frame_rate_den, 20);
OFFSET(VideoTrack, orientation, 24);
OFFSET(VideoTrack, projection, 28);
OFFSET(VideoTrack, pose, 32);
// The 16 bytes from pose to the end match the size of VideoViewpoint checked above.
static_assert(sizeof(VideoTrack) == 48, "VideoTrack");

static_assert(sizeof(SubtitleTrack) == kPtr, "SubtitleTrack");

OFFSET(MediaTrack, codec, 0);
OFFSET(MediaTrack, source_fourcc, 4);
OFFSET(MediaTrack, id, 8);
OFFSET(MediaTrack, type, 12);
OFFSET(MediaTrack, profile, 16);
OFFSET(MediaTrack, level, 20);
OFFSET(MediaTrack, detail, 24);
// Each member from detail on takes one pointer-sized slot: bitrate is at 28 or 32, language at 32
// or 40, description at 36 or 48, which gives 40 or 56 in total.
OFFSET(MediaTrack, bitrate, 24 + kPtr);
OFFSET(MediaTrack, language, 24 + 2 * kPtr);
OFFSET(MediaTrack, description, 24 + 3 * kPtr);
static_assert(sizeof(MediaTrack) == (kPtr == 4 ? 40 : 56), "MediaTrack");

OFFSET(MediaStats, read_bytes, 0);
OFFSET(MediaStats, input_bitrate, 4);
OFFSET(MediaStats, demux_read_bytes, 8);
OFFSET(MediaStats, demux_bitrate, 12);
OFFSET(MediaStats, demux_corrupted, 16);
OFFSET(MediaStats, demux_discontinuity, 20);
OFFSET(MediaStats, decoded_video, 24);
OFFSET(MediaStats, decoded_audio, 28);
OFFSET(MediaStats, displayed_pictures, 32);
OFFSET(MediaStats, lost_pictures, 36);
OFFSET(MediaStats, played_abuffers, 40);
OFFSET(MediaStats, lost_abuffers, 44);
OFFSET(MediaStats, sent_packets, 48);
OFFSET(MediaStats, sent_bytes, 52);
OFFSET(MediaStats, send_bitrate, 56);
// Fifteen 4-byte slots without padding or pointers, so the size is 60 on every target.
static_assert(sizeof(MediaStats) == 60, "MediaStats");

OFFSET(EngineConfig, app_id, 0);
OFFSET(EngineConfig, event_handler, kPtr);
OFFSET(EngineConfig, log_folder, 2 * kPtr);
OFFSET(EngineConfig, config_dir, 3 * kPtr);
OFFSET(EngineConfig, log_dir, 4 * kPtr);
// Five pointer-sized slots come first, putting log_level at 20 or 40 and reserved right behind it
// at 24 or 44.
OFFSET(EngineConfig, log_level, 5 * kPtr);
OFFSET(EngineConfig, reserved, 5 * kPtr + 4);
