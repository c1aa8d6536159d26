// Operations that find the named player and pass the call on. A player's
// false becomes kPlayerNotFound: it answers false when libvlc refuses or when
// it has no libvlc player yet. Outputs get neutral values when the player is
// missing.
#include <cmath>

#include "engine/api_log.h"
#include "engine/bad_arguments.h"
#include "engine/engine.h"
#include "engine/null_outputs.h"

namespace qora {

namespace {

// Folds a player's yes or no into the engine's codes, so a host that gets kPlayerNotFound from a
// call ending here cannot tell an unknown name from a player that refused. Forwarders that do not
// look at the player's answer, such as mediaPlay, give kOk once the player is found.
ErrorCode FromPlayerResult(bool ok) { return ok ? kOk : kPlayerNotFound; }

}  // namespace

// kOk means the request was handed to the player; how it went there is not looked at. A null or
// unknown name gives kPlayerNotFound.
ErrorCode QORAEngineImpl::mediaPlay(const char* player_uuid) {
  LogApiInfo("mediaPlay");
  // The local share keeps the player alive if a handler's mediaStop takes it out of the table
  // meanwhile. FindPlayer has let go of the table's lock by now, so a handler that runs during the
  // call below can enter the engine without a deadlock.
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  player->Play(false, false);
  return kOk;
}

// The mode and play_param go on unexamined, a null play_param included, so the player's method
// decides what they mean.
ErrorCode QORAEngineImpl::mediaPlayWithCustomPolicy(
    const char* player_uuid, PlayMode play_mode, const PlayParam* play_param) {
  LogApiInfo("mediaPlayWithCustomPolicy");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  player->PlayWithCustomPolicy(play_mode, play_param);
  return kOk;
}

ErrorCode QORAEngineImpl::mediaSetCustomPlayPolicy(
    const char* player_uuid, PlayMode play_mode, const PlayParam* play_param) {
  LogApiInfo("mediaSetCustomPlayPolicy");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  player->SetCustomPlayPolicy(play_mode, play_param);
  return kOk;
}

ErrorCode QORAEngineImpl::mediaPlayNextFrame(const char* player_uuid) {
  LogApiInfo("mediaPlayNextFrame");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  player->PlayNextFrame();
  return kOk;
}

// The count is not checked here: 0 and negative numbers reach the player as given.
ErrorCode QORAEngineImpl::mediaSetLoopCount(const char* player_uuid,
                                            int32_t loop_count) {
  LogApiInfo("mediaSetLoopCount");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  player->SetLoopCount(loop_count);
  return kOk;
}

// Pauses, then may seek. A frame_index of -1 means that no frame was given; any other value counts
// as a frame and wins over snap_to_rendered_frame. So (25, true) seeks to frame 25, (-1, true) to
// the frame last rendered, and (-1, false) only pauses.
ErrorCode QORAEngineImpl::mediaPause(const char* player_uuid,
                                     int32_t frame_index,
                                     bool snap_to_rendered_frame) {
  LogApiInfo("mediaPause");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  // Comes before the seek: the other way round, playback could run on past the frame just sought.
  player->Pause();
  // The seek goes through the interface so that it logs its own line and
  // starts its confirmation like a host's call would.
  if (frame_index != -1) {
    // Looks the name up again, so it answers kPlayerNotFound if a handler has stopped the player
    // since. The seek's answer is not passed on: with frame_index 0 it is refused and logged, the
    // pause stands and the host still gets kOk.
    mediaSetFrameIndex(player_uuid, frame_index);
  } else if (snap_to_rendered_frame) {
    // The index is read from the player held here, after the pause. A value below 1 is refused by
    // mediaSetFrameIndex, which leaves the player paused where it is.
    mediaSetFrameIndex(player_uuid, player->GetCurRenderFrameIndex());
  }
  return kOk;
}

ErrorCode QORAEngineImpl::mediaMute(const char* player_uuid, bool mute) {
  LogApiInfo("mediaMute");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  return FromPlayerResult(player->Mute(mute));
}

// With no player under the name *mute is not written, whereas the number getters below write 0, so
// the host may rely on it only if it set it beforehand.
ErrorCode QORAEngineImpl::mediaGetMute(const char* player_uuid, bool* mute) {
  LogApiInfo("mediaGetMute");
  // Checked before the lookup, so a null output answers kInvalidParam even when the name is
  // unknown too.
  if (NullOutput("mediaGetMute", mute)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  // The output stays as it was when libvlc cannot tell.
  player->GetMute(mute);
  return kOk;
}

ErrorCode QORAEngineImpl::mediaGetVolume(const char* player_uuid,
                                         int32_t* volume) {
  LogApiInfo("mediaGetVolume");
  if (NullOutput("mediaGetVolume", volume)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  *volume = player ? player->GetVolume() : 0;
  // The value and the code come from the same lookup and therefore agree. A written 0 may be a
  // real volume; only the code tells it from a missing player.
  return player ? kOk : kPlayerNotFound;
}

ErrorCode QORAEngineImpl::mediaSetVolume(const char* player_uuid,
                                         int32_t volume) {
  LogApiInfo("mediaSetVolume");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  return FromPlayerResult(player->SetVolume(volume));
}

ErrorCode QORAEngineImpl::mediaGetPosition(const char* player_uuid,
                                           uint64_t* position) {
  LogApiDebug("mediaGetPosition");
  if (NullOutput("mediaGetPosition", position)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  *position = player ? player->GetPosition() : 0;
  return player ? kOk : kPlayerNotFound;
}

// The position is not held against the media's length here, and kOk does not say that the seek has
// landed.
ErrorCode QORAEngineImpl::mediaSetPosition(const char* player_uuid,
                                           uint64_t position) {
  LogApiInfo("mediaSetPosition");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  player->SetPosition(position);
  return kOk;
}

// The value is a fraction of the duration, not a number out of 100: halfway is 0.5. After a seek
// beyond the end it can lie above 1.
ErrorCode QORAEngineImpl::mediaGetPositionPercentage(const char* player_uuid,
                                                     float* percentage) {
  LogApiInfo("mediaGetPositionPercentage");
  if (NullOutput("mediaGetPositionPercentage", percentage)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  *percentage = player ? player->GetPositionPercentage() : 0.0f;
  return player ? kOk : kPlayerNotFound;
}

// Takes a fraction as well: a quarter of the way is 0.25. A host that passes 25 gets past the
// check, since 25 is finite, and asks for a point far beyond the end. The check precedes the
// lookup, so NaN answers kInvalidParam whatever the name.
ErrorCode QORAEngineImpl::mediaSetPositionPercentage(const char* player_uuid,
                                                     float percentage) {
  LogApiInfo("mediaSetPositionPercentage");
  // Fractions below 0 and above 1 are libvlc's to clamp; NaN and infinity
  // are not fractions at all.
  if (Refuse(!std::isfinite(percentage), "mediaSetPositionPercentage",
             "the percentage is not a finite number! percentage:", percentage))
    return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  player->SetPositionPercentage(percentage);
  return kOk;
}

// Polled by hosts many times a second: no log line.
ErrorCode QORAEngineImpl::mediaGetDuration(const char* player_uuid,
                                           uint64_t* duration) {
  if (NullOutput("mediaGetDuration", duration)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  *duration = player ? player->GetDuration() : 0;
  return player ? kOk : kPlayerNotFound;
}

ErrorCode QORAEngineImpl::mediaGetFps(const char* player_uuid, float* fps) {
  LogApiInfo("mediaGetFps");
  if (NullOutput("mediaGetFps", fps)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  *fps = player ? player->GetFps() : 0.0f;
  return player ? kOk : kPlayerNotFound;
}

// mediaSetRate refuses 0, so the 0 written for a missing player is never a rate the host has set
// through it.
ErrorCode QORAEngineImpl::mediaGetRate(const char* player_uuid, float* rate) {
  if (NullOutput("mediaGetRate", rate)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  *rate = player ? player->GetRate() : 0.0f;
  return player ? kOk : kPlayerNotFound;
}

// Both halves of the check are needed: NaN compares unequal to 0, so only isfinite stops it, while
// 0 is finite and needs the comparison, which catches -0.0 as well. Rates such as 0.5 and -1 pass
// and are the player's to accept.
ErrorCode QORAEngineImpl::mediaSetRate(const char* player_uuid, float rate) {
  LogApiInfo("mediaSetRate");
  // libvlc takes any finite rate other than 0; a negative one is ignored by
  // media that cannot play backwards.
  if (Refuse(!std::isfinite(rate) || rate == 0.0f, "mediaSetRate",
             "the rate is 0 or not a finite number! rate:", rate))
    return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  return FromPlayerResult(player->SetRate(rate));
}

// The null test must stay ahead of the look at the first character, which would otherwise read
// through a null pointer.
ErrorCode QORAEngineImpl::mediaTakeSnapshot(const char* player_uuid,
                                            const char* file_path, bool sync,
                                            uint32_t width, uint32_t height,
                                            uint32_t num) {
  LogApiInfo("mediaTakeSnapshot");
  // Without a path libvlc writes a file of its own naming into the user's
  // pictures or home folder, which nobody would find or wait for.
  if (Refuse(file_path == nullptr || *file_path == '\0', "mediaTakeSnapshot",
             "file_path is null or empty!"))
    return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  // num goes first here although it comes last in the engine's own call. It has the same type as
  // width and height, so a mix-up among the three would compile without complaint.
  return FromPlayerResult(
      player->TakeSnapshot(num, file_path, sync, width, height));
}

// A missing player and a player that has no size to give end the same way: both outputs are set to
// 0, over anything a failed GetVideoSize may have written, and the answer is kPlayerNotFound.
ErrorCode QORAEngineImpl::mediaGetVideoSize(const char* player_uuid,
                                            uint32_t* width, uint32_t* height,
                                            uint32_t num) {
  LogApiInfo("mediaGetVideoSize");
  if (NullOutput("mediaGetVideoSize", width, height)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  if (player && player->GetVideoSize(num, width, height)) return kOk;
  *width = 0;
  *height = 0;
  return kPlayerNotFound;
}

// There is no code to return here, so an unknown name shows only as a null pointer.
const char* QORAEngineImpl::mediaGetVideoAspectRatio(const char* player_uuid) {
  LogApiInfo("mediaGetVideoAspectRatio");
  PlayerRef player = FindPlayer(player_uuid);
  return player ? player->GetVideoAspectRatio() : nullptr;
}

ErrorCode QORAEngineImpl::mediaSetVideoAspectRatio(const char* player_uuid,
                                                   const char* aspect_ratio) {
  LogApiInfo("mediaSetVideoAspectRatio");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  return FromPlayerResult(player->SetVideoAspectRatio(aspect_ratio));
}

const char* QORAEngineImpl::mediaGetVideoCropGeometry(const char* player_uuid) {
  LogApiInfo("mediaGetVideoCropGeometry");
  PlayerRef player = FindPlayer(player_uuid);
  return player ? player->GetVideoCropGeometry() : nullptr;
}

ErrorCode QORAEngineImpl::mediaSetVideoCropGeometry(const char* player_uuid,
                                                    const char* crop_geometry) {
  LogApiInfo("mediaSetVideoCropGeometry");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  return FromPlayerResult(player->SetVideoCropGeometry(crop_geometry));
}

ErrorCode QORAEngineImpl::mediaGetVideoScale(const char* player_uuid,
                                             float* scale) {
  LogApiInfo("mediaGetVideoScale");
  if (NullOutput("mediaGetVideoScale", scale)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  *scale = player ? player->GetVideoScale() : 0.0f;
  return player ? kOk : kPlayerNotFound;
}

ErrorCode QORAEngineImpl::mediaSetVideoScale(const char* player_uuid,
                                             float scale) {
  LogApiInfo("mediaSetVideoScale");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  return FromPlayerResult(player->SetVideoScale(scale));
}

// Takes the viewpoint apart, because the player wants its four values one by one; their order in
// the call has to match the player's method.
ErrorCode QORAEngineImpl::mediaUpdateVideoViewpoint(const char* player_uuid,
                                                    VideoViewpoint viewpoint,
                                                    bool absolute) {
  LogApiInfo("mediaUpdateVideoViewpoint");
  PlayerRef player = FindPlayer(player_uuid);
  if (!player) return kPlayerNotFound;
  return FromPlayerResult(player->UpdateVideoViewpoint(
      viewpoint.yaw, viewpoint.pitch, viewpoint.roll, viewpoint.field_of_view,
      absolute));
}

ErrorCode QORAEngineImpl::mediaGetState(const char* player_uuid,
                                        int32_t* state) {
  if (NullOutput("mediaGetState", state)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  *state = player ? player->GetState() : 0;
  return player ? kOk : kPlayerNotFound;
}

// With no player the host's whole struct is overwritten by a value-initialized PlayParam, so
// nothing from an earlier call stays in it.
ErrorCode QORAEngineImpl::mediaGetPlayParam(const char* player_uuid,
                                            PlayParam* play_param) {
  if (NullOutput("mediaGetPlayParam", play_param)) return kInvalidParam;
  PlayerRef player = FindPlayer(player_uuid);
  *play_param = player ? player->GetPlayParam() : PlayParam{};
  return player ? kOk : kPlayerNotFound;
}

}  // namespace qora
