// Frame numbers from duration, position and frame rate. Frames count from 1;
// index 1 is the frame at time 0. The precision of every intermediate value
// is deliberate: frame numbers near a boundary depend on it, and hosts
// compare them with what they computed before. The frame count is the
// stream's (IMediaPlayer::GetFrameCount).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/api_log.h"
#include "engine/bad_arguments.h"
#include "engine/engine.h"
#include "engine/null_outputs.h"
#include "player/saturating_cast.h"

namespace qora {

namespace {

int32_t FrameCount(IMediaPlayer& player) { return player.GetFrameCount(); }

// How far into a frame a seek without the frame-stamp module aims, where
// libvlc's reader would show the frame before (see mediaSetFrameIndex).
constexpr double kInsideFrameMs = 0.5;

}  // namespace

ErrorCode QORAEngineImpl::mediaGetFrameCount(const char* player_uuid,
                                             int32_t* frame_count) {
  if (NullOutput("mediaGetFrameCount", frame_count)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  *frame_count = player ? FrameCount(*player) : 0;
  return player ? kOk : kPlayerNotFound;
}

ErrorCode QORAEngineImpl::mediaGetFrameIndex(const char* player_uuid,
                                             int32_t* frame_index) {
  LogApiDebug("mediaGetFrameIndex");
  if (NullOutput("mediaGetFrameIndex", frame_index)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) {
    *frame_index = 0;
    return kPlayerNotFound;
  }
  const uint64_t duration = player->GetDuration();
  const float fraction = player->GetPositionPercentage();
  // After a seek beyond the end libvlc reports the fraction sought, which
  // can be far out of range; so can the index computed from it.
  const uint64_t time_ms = SaturatingCast<uint64_t>(
      static_cast<float>(static_cast<float>(duration) * fraction));
  const float fps = player->GetFps();
  // The product first: a whole number of frames' milliseconds (a frame's
  // start, where an exact seek leaves the position) then divides exactly,
  // where 25 * 9.96 gave 249.00000000000003 and the next frame.
  int64_t index = SaturatingCast<int32_t>(std::ceil(
      static_cast<double>(fps) * static_cast<double>(time_ms) / 1000.0));
  // At the very end the index is the frame count; elsewhere one above the
  // ceiling, so that time 0 is frame 1.
  if (time_ms != duration) index += 1;
  *frame_index = static_cast<int32_t>(std::min<int64_t>(index, INT32_MAX));
  return kOk;
}

ErrorCode QORAEngineImpl::mediaSetFrameIndex(const char* player_uuid,
                                             int32_t frame_index) {
  LogApiInfo("mediaSetFrameIndex");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  const int32_t frame_count = FrameCount(*player);
  // Frames count from 1: read as unsigned, 0 and below would seek to the
  // end of the media and tell the host a frame that does not exist; with no
  // frame count yet (length or frame rate unknown) the target would be NaN
  // or infinite. Indices above the count seek beyond the end, as positions
  // beyond the length do.
  if (Refuse(frame_index < 1 || frame_count <= 0, "mediaSetFrameIndex",
             "frame_index is below 1 or the frame count is not known! frame_index:",
             frame_index, "frame count:", frame_count))
    return kInvalidParam;
  // With the frame-stamp module the frame itself is shown, the last one
  // included, and its stamp tells the host once it is on screen.
  if (frame_index <= frame_count && player->ExactFrameSeek(frame_index)) return kOk;
  // Indices above the count give targets above 1, which libvlc clamps.
  float target = 1.0f;
  if (frame_index != frame_count) {
    const uint32_t before = static_cast<uint32_t>(frame_index) - 1u;
    double fraction =
        static_cast<double>(before) / static_cast<double>(static_cast<uint32_t>(frame_count));
    // libvlc's MP4 reader shows the frame before one whose first instant is
    // sought: half a millisecond into the frame it shows the frame, and the
    // position, read back in whole milliseconds, still gives its index.
    const uint64_t duration = player->GetDuration();
    if (player->SeeksLandOneFrameEarly() && duration > 0)
      fraction += kInsideFrameMs / static_cast<double>(duration);
    target = static_cast<float>(fraction);
  }
  player->SetPositionPercentage(target);
  // Unless libvlc reports the frame on screen, the host would not hear of
  // the frame it sought; past the end that is the last one, the frame a
  // seek there shows: none after it exists.
  player->ConfirmFrameIndexLater(std::min(frame_index, frame_count));
  return kOk;
}

ErrorCode QORAEngineImpl::mediaGetCurRenderFrameIndex(const char* player_uuid,
                                                      int32_t* frame_index) {
  LogApiDebug("mediaGetCurRenderFrameIndex");
  if (NullOutput("mediaGetCurRenderFrameIndex", frame_index)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  *frame_index = player ? player->GetCurRenderFrameIndex() : 0;
  return player ? kOk : kPlayerNotFound;
}

}  // namespace qora
