// VlcMediaPlayer: one player on libvlc. It owns a media player, a one-item
// media list and a media list player in loop mode, and shares the process's
// libvlc instance with every other player.
//
// Its members are defined in files named by concern: player/ for what the
// host's calls do (open, transport, play policy, position, geometry and
// information, snapshots), monitor/ for what runs when libvlc calls back
// (events, event filter, frame tracking, frame capture, log routing).
//
// Threads: the host's thread (through the engine), libvlc's event thread
// (VlcEvents), libvlc's log and video threads, and the library's own
// short-lived workers all enter a player. Members are not locked; those
// written on one thread and read on another while both run are atomic, as
// noted at each.
#ifndef QORA_PLAYER_VLC_MEDIA_PLAYER_H
#define QORA_PLAYER_VLC_MEDIA_PLAYER_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "monitor/frame_capture.h"
#include "player/media_player.h"

namespace qora {

class VlcMediaPlayer : public IMediaPlayer,
                       public std::enable_shared_from_this<VlcMediaPlayer> {
 public:
  // Never fails: a libvlc failure is only logged. The first player of the
  // process creates the libvlc instance.
  VlcMediaPlayer(const char* player_uuid, NativeWindow window,
                 IMPEngineEventHandler* handler, bool filter_events);
  // Unsubscribes from libvlc before anything is released, stops, and with
  // the last player releases the libvlc instance.
  ~VlcMediaPlayer() override;

  // player/open.cpp
  bool Open(const char* url, OpenMode open_mode,
            const OpenParam* open_param) override;
  // player/transport.cpp
  bool Play(bool capture_first_frames, bool attach_window) override;
  // player/play_policy.cpp
  bool PlayWithCustomPolicy(PlayMode play_mode,
                            const PlayParam* play_param) override;
  bool SetCustomPlayPolicy(PlayMode play_mode,
                           const PlayParam* play_param) override;
  // player/transport.cpp
  bool PlayNextFrame() override;
  void Pause() override;
  void Stop() override;
  bool Mute(bool mute) override;
  bool GetMute(bool* mute) override;
  int32_t GetVolume() override;
  bool SetVolume(int32_t volume) override;
  // player/position.cpp
  uint64_t GetPosition() override;
  void SetPosition(uint64_t position) override;
  float GetPositionPercentage() override;
  void SetPositionPercentage(float percentage) override;
  int32_t GetCurRenderFrameIndex() override;
  // monitor/frame_tracking.cpp
  void SetRenderFrameIndex(int32_t frame_index) override;
  // player/position.cpp
  int32_t GetNotifiedFrameIndex() override;
  // monitor/frame_tracking.cpp
  void NotifyRenderFrameIndex(int32_t frame_index) override;
  // player/position.cpp
  uint64_t GetDuration() override;
  float GetFps() override;
  // From the AVI headers where they give it, else from libvlc's length.
  int32_t GetFrameCount() override;
  bool SeeksLandOneFrameEarly() override { return iso_media_.load(); }
  // player/transport.cpp
  float GetRate() override;
  bool SetRate(float rate) override;
  // player/snapshot.cpp
  bool TakeSnapshot(uint32_t num, const char* file_path, bool sync,
                    uint32_t width, uint32_t height) override;
  // player/video_info.cpp
  bool GetVideoSize(uint32_t num, uint32_t* width, uint32_t* height) override;
  const char* GetVideoAspectRatio() override;
  bool SetVideoAspectRatio(const char* aspect_ratio) override;
  const char* GetVideoCropGeometry() override;
  bool SetVideoCropGeometry(const char* crop_geometry) override;
  float GetVideoScale() override;
  bool SetVideoScale(float scale) override;
  bool UpdateVideoViewpoint(float yaw, float pitch, float roll,
                            float field_of_view, bool absolute) override;
  uint32_t GetTracks(libvlc_media_track_t*** tracks, bool parse) override;
  bool GetStats(libvlc_media_stats_t* stats) override;
  // player/lifecycle.cpp
  int32_t GetState() override;
  // player/play_policy.cpp
  PlayParam GetPlayParam() override;
  void AddFilterEvents(const std::vector<int32_t>& codes) override;

  // Reads size, orientation and frame rate of the video track; with `parse`
  // asks libvlc to parse the media first. player/open.cpp
  void UpdateVideoInfo(bool parse);
  // Applies the custom play range at a time change. player/play_policy.cpp
  void CheckAndApplyPlayMode(uint64_t time_ms, bool near_end);
  // Media time in ms; 0 without a media player. player/position.cpp
  int64_t GetTime();
  // Turns a saved snapshot upright. player/snapshot.cpp
  void RotateSnapshot(const char* file_path);
  // The last step of every libvlc event. monitor/event_filter.cpp
  void OnFilterEvents(int32_t code);
  // Frame on screen from a displayed frame's timestamp (index < 1) or
  // announced directly (index >= 1). monitor/frame_tracking.cpp
  void UpdateRenderFrameIndex(int64_t timestamp, int32_t index);
  // Frame seeks show exactly the frame asked when the frame-stamp module is
  // loaded and the frame rate is known; SeekToFrame then asks the module's
  // decoder for the frame, and the stamps of the pictures shown tell the
  // host. player/frame_seek.cpp
  bool ExactFrameSeeks() const;
  void SeekToFrame(int32_t frame_index);
  // The step after an exact seek, made as an exact seek to the next frame;
  // false when the last one was not an exact seek, or is the last frame.
  bool StepAfterExactSeek();
  // Ends libvlc's buffering left by a paused seek into the end of the
  // media, before another seek. player/frame_seek.cpp
  void EndStuckBuffering();
  // Waits, at most a second, until libvlc has reported the end of a
  // buffering since `buffered_before` (buffering_done_), and a little for its
  // second report; false when none came.
  bool WaitBufferingEnd(uint64_t buffered_before);
  // First-frame capture into memory. monitor/frame_capture.cpp
  void FetchFirstFrame();
  void ReleaseVLCCallbackContext();
  // One frame rendered into the capture buffer. monitor/frame_capture.cpp
  void OnCapturedFrame(const uint8_t* pixels, int32_t width, int32_t height);

  // The libvlc event callback; `data` is the player. monitor/events.cpp
  static void VlcEvents(const libvlc_event_t* event, void* data);

 private:
  // Stop and the events it races (monitor/events.cpp). libvlc raises time,
  // position and end events on its input thread; libvlc_media_player_stop
  // holds the player's lock while it waits for that thread to end, so an
  // event handled then, asking libvlc for the time or the position, blocks
  // for ever and the stop with it. Stop therefore first waits for the events
  // being handled and lets no other in until libvlc has stopped; Stopped,
  // which libvlc delivers inside the stop on the stopping thread, is always
  // handled. Never call Stop from an event.
  bool BeginEvent();
  void EndEvent();
  void HoldEvents();
  void ReleaseEvents();

  // Events of the media player handled by VlcEvents, attached in this order
  // by Open and detached in the same order by the destructor.
  static const libvlc_event_type_t kSubscribedEvents[13];

  // Stores the mode and a copy of the range (none for a null one) and logs
  // them. player/play_policy.cpp
  void StorePlayPolicy(const char* log_prefix, PlayMode play_mode,
                       const PlayParam* play_param);
  // monitor/events.cpp
  void OnPlaying();
  void OnEndReached();
  void OnTimeChanged();
  void OnPositionChanged();
  void OnSnapshotTaken();
  // The player's place in the routing of libvlc's log lines: joined at
  // every Opening, left at every accepted end and at destruction.
  // monitor/log_routing.cpp
  void JoinLogRouting();
  void LeaveLogRouting();
  // Body of the worker that holds the last picture once the loop count is
  // used up. monitor/event_filter.cpp
  static void ApplyStopAtEnd(const std::shared_ptr<VlcMediaPlayer>& player);
  // player/lifecycle.cpp
  void AttachEvents();
  void DetachEvents();

  // Set by Open on the host's thread; the one-time actions of the mode are
  // run and cleared on libvlc's event thread.
  int32_t open_mode_ = kOpenPlay;
  // Copy of the last Open's record; its two texts point into
  // first_frame_path_ and first_frame_pattern_.
  OpenParam open_param_{};
  bool seek_on_play_ = false;
  // The custom play policy: stored by the host's policy calls, read at every
  // time change on libvlc's event thread and by GetPlayParam. Mode and
  // range belong together, so they are stored and copied under one lock.
  struct PlayPolicy {
    int32_t mode;
    PlayParam param;
  };
  PlayPolicy StoredPlayPolicy();  // player/play_policy.cpp
  std::mutex policy_mutex_;
  int32_t play_mode_ = kPlayRangeOnce;  // REQUIRES: policy_mutex_ held
  PlayParam play_param_{};              // REQUIRES: policy_mutex_ held
  // The last snapshot asked for: written by TakeSnapshot on the host's
  // thread, read by the snapshot event, which libvlc delivers on the thread
  // of whichever player's snapshot it was.
  std::mutex snapshot_mutex_;
  std::string snapshot_path_;   // REQUIRES: snapshot_mutex_ held
  bool snapshot_sync_ = false;  // REQUIRES: snapshot_mutex_ held
  // Written by the snapshot event, polled by a waiting TakeSnapshot.
  std::atomic<bool> snapshot_ready_{false};
  libvlc_media_list_t* media_list_ = nullptr;
  libvlc_media_list_player_t* list_player_ = nullptr;
  // Null until the first successful Open; every operation that needs libvlc
  // tests it first.
  libvlc_media_player_t* media_player_ = nullptr;
  // Result of the last track query of UpdateVideoInfo.
  libvlc_media_track_t** tracks_ = nullptr;
  uint32_t track_count_ = 0;
  // Video information: written by UpdateVideoInfo on libvlc's event thread
  // and cleared by Stop on the host's thread; read there, on libvlc's log
  // thread (frame tracking) and by the host's getters and snapshots.
  std::atomic<float> fps_{0.0f};
  // 0 local, 1 network; once a network location was opened it stays 1.
  int32_t parse_flag_ = 0;
  std::atomic<int32_t> video_orientation_{0};
  // 0 until known and after Stop.
  std::atomic<uint32_t> video_width_{0};
  std::atomic<uint32_t> video_height_{0};
  // Owned; created by FetchFirstFrame, freed by ReleaseVLCCallbackContext.
  VLCCallbackContext* frame_capture_ctx_ = nullptr;
  // Contexts replaced while libvlc may still call them; freed with the
  // current one once libvlc has stopped.
  std::vector<std::unique_ptr<VLCCallbackContext>> retired_capture_ctxs_;
  std::string first_frame_path_;
  std::string first_frame_pattern_;
  // Owned copies of the last texts read from libvlc, returned by pointer.
  std::string aspect_ratio_;
  std::string crop_geometry_;
  // Created at construction, freed at destruction.
  libvlc_video_viewpoint_t* viewpoint_ = nullptr;
  // Frame tracking: written on libvlc's log thread, by workers, by the
  // host's frame-index calls and by Stop, read by the host's getters. Each
  // value is atomic on its own; they are not locked together, so a report
  // from a worker and one from the log thread may cross (the later one
  // wins), as the host's handler must not be called under a lock.
  std::atomic<int64_t> frame_interval_{0};
  std::atomic<int64_t> first_frame_ts_{-1};
  // The timestamp of the last picture shown.
  std::atomic<int64_t> last_frame_ts_{-1};
  // Written on libvlc's event thread, read by the stop-at-end worker.
  std::atomic<uint32_t> total_frames_{0};
  std::atomic<int32_t> cur_frame_index_{0};
  std::atomic<int32_t> notified_frame_index_{0};
  // The frame of the last exact seek or step made as one, 0 when none
  // since the player last played, stopped or made another seek: a paused
  // decoder stops after the one picture a seek allows, so libvlc's step
  // would find no next picture. Written and read on the host's thread.
  std::atomic<int32_t> exact_frame_{0};
  // The aim number of that seek, and whether its reading met the end of the
  // stream (its drain is then still asked when its frame was shown first).
  // Written and read on the host's thread.
  int64_t exact_aim_ = 0;
  bool exact_reads_to_end_ = false;
  // libvlc's last buffering level in percent (100 when not buffering).
  // Written on libvlc's event thread, read by SeekToFrame.
  std::atomic<float> buffering_level_{100.0f};
  // How many times libvlc's buffering has reached 100 %: a wait for the end
  // of one buffering does not take an earlier one for it.
  std::atomic<uint64_t> buffering_done_{0};
  // The video frames the media's own headers give (AVI), 0 when they give
  // none. Set by Open before the media plays.
  std::atomic<int64_t> header_frames_{0};
  // The media is a local ISO base media file (MP4, MOV). Set by Open.
  std::atomic<bool> iso_media_{false};
  // Filled by AddFilterEvents, which must not run while events arrive.
  std::unordered_set<int32_t> event_filter_;
  // True until the first accepted end of media; an Opening after that is a
  // reopen. Written on libvlc's event thread.
  std::atomic<bool> first_open_{true};
  // The loop count was used up at an end of media.
  std::atomic<bool> stop_at_end_{false};
  // A custom range finished its last loop; displayed-frame timestamps are
  // ignored while set.
  std::atomic<bool> range_finished_{false};
  // An arrival at a looping range's end was handled (a repeat or the
  // finish) and the media time has not been seen back inside the range
  // since. Every time change is reported twice, and libvlc's time lags a
  // seek: without this one arrival would be counted two or more times,
  // using up loops unplayed and telling the host twice that the range
  // finished. Written by the event thread; cleared by the host's policy
  // calls and at every Opening and Playing.
  std::atomic<bool> range_end_handled_{false};
  // Early end reports ignored since the media last played past the early-end
  // tolerance (OnEndReached); written by the event thread.
  std::atomic<int32_t> early_ends_in_a_row_{0};
  // See BeginEvent.
  std::mutex events_mutex_;
  std::condition_variable events_idle_;
  int events_in_flight_ = 0;  // REQUIRES: events_mutex_ held
  bool stopping_ = false;     // REQUIRES: events_mutex_ held
  // The position as last reported by libvlc (fraction and ms), kept by the
  // event thread at every position change for the log lines of frame
  // capture: the video thread must not ask libvlc, because a stop holds the
  // player's lock while it waits for that thread to end.
  std::atomic<float> reported_fraction_{0.0f};
  std::atomic<uint64_t> reported_position_{0};
  // Play was asked and libvlc has not reported Playing since: set by Play
  // on the host's thread, cleared by the Playing event and by Stop.
  std::atomic<bool> play_pending_{false};
  // Pause was asked and libvlc has not reported Paused since: set by Pause,
  // cleared by the Paused event, by Play and by Stop.
  std::atomic<bool> pause_pending_{false};
  // The media was started again by looping and has not played yet.
  std::atomic<bool> reopened_{false};
};

}  // namespace qora

#endif  // QORA_PLAYER_VLC_MEDIA_PLAYER_H
