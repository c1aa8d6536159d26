// QORAEngineImpl: the one implementation of IMPEngine. It keeps the host's
// handler and the table of named players and turns each media operation into
// a call on the right player.
#ifndef QORA_ENGINE_ENGINE_H
#define QORA_ENGINE_ENGINE_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "player/media_player.h"
#include "qora_sdk.h"

namespace qora {

using PlayerRef = std::shared_ptr<IMediaPlayer>;

// The host calls one engine from one thread at a time, and its handlers may
// call it from the players' loops and libvlc's video threads meanwhile: the
// table is locked. Players are shared: every running operation holds its own
// share, so a player removed from the table lives until the last use ends.
// A player is never destroyed inside a host handler (its loop or the video
// thread may be the caller): one stopped from a handler waits in retired_
// until the next call made outside handlers, or the engine's destruction.
class QORAEngineImpl : public IMPEngine {
 public:
  QORAEngineImpl() = default;
  ~QORAEngineImpl() override;

  QORAEngineImpl(const QORAEngineImpl&) = delete;
  QORAEngineImpl& operator=(const QORAEngineImpl&) = delete;

  // Set-up and logging (logging/engine_setup.cpp).
  ErrorCode initialize(const EngineConfig* config) override;
  void release(int32_t unused) override;
  const char* getSdkVersion(int32_t* build_number) override;
  void setLogLevel(int32_t level) override;

  // Opening (engine/open.cpp, engine/fetch_frames.cpp).
  ErrorCode setupLocalVideoCanvas(const char* player_uuid,
                                  const VideoCanvas* canvas) override;
  ErrorCode openMediaFileWithCanvas(const char* player_uuid,
                                    const VideoCanvas* canvas,
                                    OpenMode open_mode,
                                    OpenParam open_param) override;
  ErrorCode openMediaURLWithCanvas(const char* player_uuid, const char* url,
                                   const VideoCanvas* canvas,
                                   OpenMode open_mode,
                                   const OpenParam* open_param) override;
  ErrorCode fetchVideoFrames(const char* url, uint64_t position_ms,
                             uint32_t fetched_frames_count,
                             const char* fetched_frames_file_full_path,
                             const char* fetched_frames_file_full_path_format,
                             const char* player_uuid,
                             bool stop_after_fetch) override;

  // Forwarders (engine/forwarders.cpp); mediaStop in engine/engine.cpp.
  ErrorCode mediaPlay(const char* player_uuid) override;
  ErrorCode mediaPlayWithCustomPolicy(const char* player_uuid,
                                      PlayMode play_mode,
                                      const PlayParam* play_param) override;
  ErrorCode mediaSetCustomPlayPolicy(const char* player_uuid,
                                     PlayMode play_mode,
                                     const PlayParam* play_param) override;
  ErrorCode mediaPlayNextFrame(const char* player_uuid) override;
  ErrorCode mediaSetLoopCount(const char* player_uuid,
                              int32_t loop_count) override;
  ErrorCode mediaPause(const char* player_uuid, int32_t frame_index,
                       bool snap_to_rendered_frame) override;
  ErrorCode mediaStop(const char* player_uuid) override;
  ErrorCode mediaMute(const char* player_uuid, bool mute) override;
  ErrorCode mediaGetMute(const char* player_uuid, bool* mute) override;
  ErrorCode mediaGetVolume(const char* player_uuid, int32_t* volume) override;
  ErrorCode mediaSetVolume(const char* player_uuid, int32_t volume) override;
  ErrorCode mediaGetPosition(const char* player_uuid,
                             uint64_t* position) override;
  ErrorCode mediaSetPosition(const char* player_uuid,
                             uint64_t position) override;
  ErrorCode mediaGetPositionPercentage(const char* player_uuid,
                                       float* percentage) override;
  ErrorCode mediaSetPositionPercentage(const char* player_uuid,
                                       float percentage) override;
  ErrorCode mediaGetDuration(const char* player_uuid,
                             uint64_t* duration) override;

  // Frame-index operations (engine/frame_index.cpp).
  ErrorCode mediaGetFrameIndex(const char* player_uuid,
                               int32_t* frame_index) override;
  ErrorCode mediaSetFrameIndex(const char* player_uuid,
                               int32_t frame_index) override;
  ErrorCode mediaGetCurRenderFrameIndex(const char* player_uuid,
                                        int32_t* frame_index) override;
  ErrorCode mediaGetFrameCount(const char* player_uuid,
                               int32_t* frame_count) override;

  ErrorCode mediaGetFps(const char* player_uuid, float* fps) override;
  ErrorCode mediaGetRate(const char* player_uuid, float* rate) override;
  ErrorCode mediaSetRate(const char* player_uuid, float rate) override;
  ErrorCode mediaTakeSnapshot(const char* player_uuid, const char* file_path,
                              bool sync, uint32_t width, uint32_t height,
                              uint32_t num) override;
  ErrorCode mediaGetVideoSize(const char* player_uuid, uint32_t* width,
                              uint32_t* height, uint32_t num) override;
  const char* mediaGetVideoAspectRatio(const char* player_uuid) override;
  ErrorCode mediaSetVideoAspectRatio(const char* player_uuid,
                                     const char* aspect_ratio) override;
  const char* mediaGetVideoCropGeometry(const char* player_uuid) override;
  ErrorCode mediaSetVideoCropGeometry(const char* player_uuid,
                                      const char* crop_geometry) override;
  ErrorCode mediaGetVideoScale(const char* player_uuid, float* scale) override;
  ErrorCode mediaSetVideoScale(const char* player_uuid, float scale) override;
  ErrorCode mediaUpdateVideoViewpoint(const char* player_uuid,
                                      VideoViewpoint viewpoint,
                                      bool absolute) override;

  // Media information (engine/media_records.cpp for the copies).
  ErrorCode mediaGetTracks(const char* player_uuid, MediaTrack*** tracks,
                           uint32_t* count) override;
  void mediaReleaseTracks(MediaTrack** tracks, uint32_t count) override;
  const char* mediaGetCodecDescription(TrackType type,
                                       uint32_t codec) override;
  ErrorCode mediaGetStats(const char* player_uuid, MediaStats* stats) override;
  ErrorCode mediaGetState(const char* player_uuid, int32_t* state) override;
  ErrorCode mediaGetPlayParam(const char* player_uuid,
                              PlayParam* play_param) override;

  // The player registered under exactly this text; empty for null or unknown.
  PlayerRef FindPlayer(const char* player_uuid);
  // Registers the player unless the key is present; then the table stays as
  // it was and the caller's reference is the new player's only one. True
  // when registered.
  bool InsertPlayer(const char* player_uuid, const PlayerRef& player);
  // Takes the player out of the table; empty when it was not there.
  PlayerRef TakePlayer(const char* player_uuid);

 private:
  // A new player for an open, handed this engine's current host handler;
  // none when the name is already registered. Such an open still runs and
  // its player is then dropped, and what it reports would reach the host
  // under the name of the player that keeps running (an Opening, an error).
  PlayerRef MakePlayer(const char* player_uuid, NativeWindow window,
                       bool filter_events, bool with_sound = true);
  // openMediaURLWithCanvas's work; `with_sound` false makes a player that
  // decodes no sound and opens no audio output (fetchVideoFrames').
  ErrorCode OpenUrl(const char* player_uuid, const char* url, const VideoCanvas* canvas,
                    OpenMode open_mode, const OpenParam* open_param, bool with_sound);

  // Registers the player, opens it, and takes it out again when the open
  // fails (engine/open.cpp).
  ErrorCode OpenRegistered(const char* player_uuid, const PlayerRef& player,
                           const std::function<bool()>& open);
  // Destroys the retired players, outside host handlers only.
  void DestroyRetired();

  // The host's callback object, handed to players at construction; not owned.
  std::atomic<IMPEngineEventHandler*> host_handler_{nullptr};
  std::mutex players_mutex_;
  // Keys compared byte for byte; a value is never null.
  std::unordered_map<std::string, PlayerRef> players_;  // REQUIRES: players_mutex_
  // Players stopped from inside a handler, still to be destroyed.
  std::vector<PlayerRef> retired_;  // REQUIRES: players_mutex_
};

}  // namespace qora

#endif  // QORA_ENGINE_ENGINE_H
