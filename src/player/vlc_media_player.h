// VlcMediaPlayer: one player on libvlc. It owns a media player, a one-item
// media list and a media list player in loop mode, and shares the process's
// libvlc instance with every other player.
//
// Its members are defined in files named by concern: player/ for what the
// host's calls do (open, transport, play policy, position, geometry and
// information, snapshots), monitor/ for what runs when libvlc calls back
// (events, event filter, frame tracking, frame capture, log routing).
//
// Threads: the player's loop (player/player_loop.h) owns every member that
// is not fixed at construction. The operations of IMediaPlayer run there,
// whichever thread calls them (inline when it is the loop's own). libvlc's
// callbacks copy what they carry and post it to the loop; they never call
// libvlc or the host. The host's handlers are called on the loop, except
// onVideoFrame and the capture's onSnapshotVideoFrame, which stay on
// libvlc's video thread with their pixels and read only the capture's
// record (monitor/frame_capture.h). Delays are deadline tasks of the loop;
// waits of the loop (for libvlc's buffering, a snapshot, the video thread)
// run the loop's other tasks meanwhile.
#ifndef QORA_PLAYER_VLC_MEDIA_PLAYER_H
#define QORA_PLAYER_VLC_MEDIA_PLAYER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "monitor/frame_capture.h"
#include "player/media_player.h"
#include "player/player_loop.h"

class QImage;

namespace qora {

struct KeptCopies;

class VlcMediaPlayer : public IMediaPlayer {
 public:
  // Whether the player's media have their sound played. kNone selects no
  // audio track: libvlc decodes no sound and opens no audio output, and
  // mute and volume have nothing to act on.
  enum class Sound { kPlayed, kNone };

  // Never fails: a libvlc failure is only logged. The first player of the
  // process creates the libvlc instance.
  VlcMediaPlayer(const char* player_uuid, NativeWindow window,
                 IMPEngineEventHandler* handler, bool filter_events,
                 Sound sound = Sound::kPlayed);
  // Unsubscribes from libvlc before anything is released, stops, and with
  // the last player releases the libvlc instance; then ends the loop. Never
  // called on the player's own loop.
  ~VlcMediaPlayer() override;

  // IMediaPlayer's members that keep state (media_player.cpp), on the loop.
  void SetRenderWindow(NativeWindow window) override;
  void SetLoopCount(int32_t loop_count) override;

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
  // From the AVI headers where they give it, else from how long the video
  // lasts (VideoSpanMs).
  int32_t GetFrameCount() override;
  bool SeeksLandOneFrameEarly() override {
    return OnLoop([&] { return iso_media_; });
  }
  // What the frame-stamp module keeps for steps back (monitor/stamp_channel.h).
  KeptCopies CopiesKeptForSteps();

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
  // player/frame_seek.cpp
  bool ExactFrameSeek(int32_t frame_index) override;
  void ConfirmFrameIndexLater(int32_t frame_index) override;
  // player/transport.cpp
  void StopSoon() override;
  // The progress of the capture the last open or play started; null when
  // none. monitor/frame_capture.cpp
  std::shared_ptr<CaptureProgress> GetCaptureProgress();

  // A displayed picture's media timestamp, from libvlc's log or the
  // frame-stamp module, on their threads: handed to the loop.
  // monitor/frame_tracking.cpp
  void PostStamp(int64_t timestamp);
  // libvlc could not start this player's audio output and moved its sound
  // to the output without a device (unless libvlc has none): said once,
  // and the player answers mute and volume itself from then on. On the
  // decoder's thread. monitor/audio_fallback.cpp
  void NoteAudioOutputMoved(bool switched);
  // Frame on screen from a displayed frame's timestamp (index < 1) or
  // announced directly (index >= 1), carried out on the loop.
  // monitor/frame_tracking.cpp
  void UpdateRenderFrameIndex(int64_t timestamp, int32_t index);
  // Media time in ms; 0 without a media player. player/position.cpp
  int64_t GetTime();

  // The libvlc event callback; `data` is the player. monitor/events.cpp
  static void VlcEvents(const libvlc_event_t* event, void* data);

 private:
  // What an event callback copies of libvlc's event for the loop.
  struct EventCopy {
    libvlc_event_type_t type;
    float buffering;     // libvlc_MediaPlayerBuffering
    int parsed_status;   // libvlc_MediaParsedChanged
    uint64_t session;    // session_ when it was raised
    std::string snapshot_file;  // libvlc_MediaPlayerSnapshotTaken: the file written
    // libvlc_MediaPlayerEndReached, judged where libvlc reports it (JudgeEnd).
    int64_t end_time = 0;
    int64_t end_length = 0;
    int32_t early_ends = 0;  // early ends in a row with this one; 0 for a timely end
    bool end_believed = false;
    bool end_is_last = false;
    // libvlc_MediaPlayerEncounteredError, or an end of a media with nothing
    // in it to play: the media cannot be read, and libvlc's reasons.
    bool unreadable = false;
    std::string reason{};
  };

  // A task run on the loop as a task of its own, never inside another
  // task's wait: a stop waits for the host's handlers on libvlc's video
  // thread, and one of them may be waiting for the task the loop was in.
  struct TopTask {
    std::function<void()> body;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;  // REQUIRES: mutex held
    void Finish() {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      finished.notify_all();
    }
  };
  void PostAtTop(const std::shared_ptr<TopTask>& task);
  // Posts `body` as such a task and waits until it has run (or the loop has
  // ended).
  void RunAtTop(std::function<void()> body);

  // Runs `body` on the loop and returns its result (a default value when
  // the loop has ended).
  template <typename Body>
  auto OnLoop(Body body) -> decltype(body()) {
    using Result = decltype(body());
    if constexpr (std::is_void_v<Result>) {
      loop_.Run(body);
    } else {
      Result result{};
      loop_.Run([&] { result = body(); });
      return result;
    }
  }

  // Everything below runs on the loop.

  // Reads size, orientation and frame rate of the video track (only the
  // rate with `rate_only`: a known size starts the capture at Playing); with
  // `parse` asks libvlc to parse the media first. player/open.cpp
  void UpdateVideoInfo(bool parse, bool rate_only = false);
  // Where the track was read and gives no frame rate, and the frame-stamp
  // module is to tell the stream's own, waits (bounded) for it; without one
  // the rate becomes libvlc's 29.97 then. player/open.cpp
  void AwaitVideoRate();
  void UseDefaultFps(uint32_t numerator, uint32_t denominator);
  // Applies the custom play range at a time change. player/play_policy.cpp
  void CheckAndApplyPlayMode(uint64_t time_ms, bool near_end);
  // A snapshot asked of libvlc and not finished. libvlc writes it into a
  // file of the player's own beside the host's, moved to the host's path
  // only once libvlc has reported that very file written: a snapshot that
  // fails leaves the host's path as it was. The file goes with the record,
  // unless it was moved.
  struct PendingSnapshot {
    std::string target;       // the host's path, as given
    std::string destination;  // where the file is moved: the target, or the file its link names
    std::string file;         // the player's own, as given to libvlc; empty once moved
    bool sync = false;
    bool written = false;     // libvlc has reported `file` written
    // Asynchronous: abandons the snapshot when libvlc has not written it in time.
    PlayerLoop::TimerId expiry = PlayerLoop::kNoTimer;
    PendingSnapshot() = default;
    PendingSnapshot(const PendingSnapshot&) = delete;
    PendingSnapshot& operator=(const PendingSnapshot&) = delete;
    ~PendingSnapshot();
  };
  // player/snapshot.cpp
  // Records a snapshot for `path` with a new file of its own; 0, logged,
  // when the path is a folder or nothing can be written beside it.
  uint64_t PrepareSnapshot(const std::string& path, bool sync);
  // The pending snapshot libvlc wrote into `file`, 0 for none of this player's.
  uint64_t SnapshotOfFile(const std::string& file) const;
  // Turns a written snapshot upright, reads its picture when `picture` is
  // given, and moves it to its destination; false, logged, when any of it
  // fails.
  bool PlaceSnapshot(PendingSnapshot& shot, QImage* picture);
  // An asynchronous snapshot reported written: placed and announced.
  void FinishAsyncSnapshot(uint64_t id);
  // An asynchronous snapshot libvlc did not write in time.
  void AbandonSnapshot(uint64_t id);
  // Turns a saved snapshot upright.
  void RotateSnapshot(const char* file_path);
  // The last step of every libvlc event. monitor/event_filter.cpp
  void OnFilterEvents(int32_t code);
  // UpdateRenderFrameIndex's work. monitor/frame_tracking.cpp
  void TrackFrame(int64_t timestamp, int32_t index);
  // Frame seeks show exactly the frame asked when the frame-stamp module is
  // loaded and the frame rate is known; SeekToFrame then asks the module's
  // decoder for the frame, and the stamps of the pictures shown tell the
  // host. player/frame_seek.cpp
  bool ExactFrameSeeks() const;
  void SeekToFrame(int32_t frame_index);
  // Makes a paused seek again when its decoder stays idle after the flush.
  void WatchPausedSeek(int64_t aim, int32_t frame, uint64_t session, int polls, int idle);
  // Lets the module's decoder read where the video starts from the media's
  // first block before the first seek flushes it (bounded): frames count
  // from there. AwaitVideoStart serves the loop meanwhile; AfterVideoStart
  // runs `seek` once it is read, from a timer of the loop, as libvlc's
  // input, whose report of Playing the loop is handling, reads nothing
  // before that report has been handled. PauseAndSeek: a pause, carried
  // out (bounded), then a seek to `position` ms. On the loop.
  bool VideoStartPending();
  // Where the video's first picture is in libvlc's length, in ms: 0 unless
  // the length counts from the media's start. How long the video lasts, in
  // ms: libvlc's length less that. On the loop. player/position.cpp
  double VideoStartInLengthMs() const;
  double VideoSpanMs();
  void AwaitVideoStart();
  void AfterVideoStart(std::function<void()> seek, int polls_left = -1);
  void PauseAndSeek(uint64_t position);
  // SetPosition without waiting for the open's own seek: the open's seek
  // itself. player/position.cpp
  void SeekToPosition(uint64_t position);
  // Frame steps while paused with exact frames (player/frame_step.cpp):
  // QueueStep queues one (false when not paused or no exact frames: libvlc's
  // own step then); RunSteps asks libvlc for the next once the seek before
  // has settled and the last step's frame is told and its refill queued
  // (AwaitRefill, `from` the frame it steps from, `priming` for a step that
  // only queues; where the step is an exact seek, once its frame is told:
  // AwaitTold);
  // DropSteps forgets the steps asked, `queue_emptied` by a seek (nothing
  // queued behind the frame); ResumeFrame is the frame a play after steps
  // must seek to, 0 when none, and forgets the steps; ResumeAt(frame), after
  // the play, makes that seek.
  bool QueueStep();
  bool SeekSettled() const;
  void RunSteps();
  void AwaitRefill(uint64_t generation, int32_t from, bool priming);
  // Before a seek: waits (bounded) for the step under way to finish.
  void AwaitStepUnderWay();
  void AwaitTold(uint64_t generation, int32_t frame);
  void DropSteps(bool queue_emptied);
  // The host's seeks against the open's own (open_seek_pending_). Hold:
  // true when `seek` was kept for after the open's seek. Make: makes the
  // open's seek; the seeks held are made once its picture has settled on
  // screen (AwaitOpenSeekShown, polled by the loop's timers, bounded).
  // player/open_seek.cpp
  struct OpenSeekWait {
    int64_t aim = 0;           // the open's seek's aim; 0 without the module
    bool carried_out = false;  // the decoder's flush has read the aim
    int64_t shown = -1;        // the stamp last seen since then
    int quiet_polls = -1;      // polls since it changed; -1 before a picture
    int polls_left = 0;
  };
  bool HoldUntilOpenSeek(std::function<void()> seek);
  void MakeOpenSeek(const std::function<void()>& open_seek);
  void AwaitOpenSeekShown(OpenSeekWait wait);
  // Called by SeekToFrame as it asks libvlc for the seek: nothing will be
  // queued behind the seek's frame, and the end of its buffering is to come.
  void NoteSeekForSteps();
  int32_t ResumeFrame();
  void ResumeAt(int32_t frame);
  // Steps back (player/frame_step.cpp). SeekOrQueueBack: an exact seek,
  // unless QueueBackStep queues it: a paused exact seek to the frame before
  // the one last asked, while that one is not yet told or its seek is still
  // being made (a held key), waits for it, in order (true when queued);
  // AwaitBackTold makes the next once it is told.
  void SeekOrQueueBack(int32_t frame_index);
  bool QueueBackStep(int32_t frame_index);
  void AwaitBackTold(uint64_t generation);
  // Ends libvlc's buffering left by a paused seek into the end of the
  // media, before another seek. player/frame_seek.cpp
  void EndStuckBuffering();
  // Waits, at most a second, until libvlc has reported the end of a
  // buffering since `buffered_before` (buffering_done_), and a little for its
  // second report; false when none came.
  bool WaitBufferingEnd(uint64_t buffered_before);
  // First-frame capture into memory, in the size libvlc's video output
  // tells (monitor/frame_capture.cpp). Started at Play, or at Playing when
  // a Play after a stop did not start it.
  void FetchFirstFrame();
  // Hands the capture the upright size of the video track last read.
  void NoteCaptureSize();
  // The capture under way saves or hands over frames.
  bool CapturesFrames() const;
  // The frame-stamp module's stamp of a media position.
  int64_t StampOf(uint64_t position_ms) const;
  // The open's seek of a capture: its first frame is the first at or after
  // the position.
  void SeekForCapture(uint64_t position_ms);
  // Ends the host's calls from the video thread and waits until none is
  // running, before libvlc's stop waits for that thread.
  void CloseCapture();
  // Once libvlc has stopped: lets the frames taken reach their files
  // (bounded), then frees the records.
  void ReleaseVLCCallbackContext();
  // The stop itself; player/transport.cpp
  void StopOnLoop();

  // One event, on the loop. monitor/events.cpp
  void HandleEvent(const EventCopy& event);
  void OnPlaying();
  // On the thread that reports the end, before the list player decides
  // whether to start the media again.
  void JudgeEnd(EventCopy& end);
  // On that thread too: the media has no stream libvlc could find, and no
  // items of its own to play (a playlist's, a folder's).
  bool HasNothingToPlay() const;
  void OnEndReached(const EventCopy& end);
  void OnTimeChanged();
  void OnPositionChanged();
  void OnSnapshotTaken(const std::string& file);
  void OnStopped();
  // The media cannot be read: the error state, logged with libvlc's reason.
  void OnReadFailed(const std::string& reason);
  // A network source that sends nothing for kSourceSilenceMs while the
  // player is to play is given up (monitor/source_watch.cpp): WatchSource
  // starts the watch at an Opening, CheckSource runs every
  // kSourceCheckInterval.
  void WatchSource();
  void CheckSource(uint64_t session);

  // Events of the media player handled by VlcEvents, attached in this order
  // by Open and detached in the same order by the destructor.
  static const libvlc_event_type_t kSubscribedEvents[14];

  // Stores the mode and a copy of the range (none for a null one) and logs
  // them. player/play_policy.cpp
  void StorePlayPolicy(const char* log_prefix, PlayMode play_mode,
                       const PlayParam* play_param);
  // The player's place in the routing of libvlc's log lines and stamps:
  // joined at every Opening, left at every accepted end and at destruction.
  // monitor/log_routing.cpp
  void JoinLogRouting();
  void LeaveLogRouting();
  // player/lifecycle.cpp
  void AttachEvents();
  void DetachEvents();

  // Fixed at construction: the loop (started by the constructor, ended
  // last by the destructor).
  PlayerLoop loop_;
  // Fixed at construction.
  const Sound sound_;

  // Events raised by a media player before the last Stop or Open are of a
  // media no longer played: the loop drops them. Incremented by the loop,
  // read by the event callbacks when they copy an event.
  std::atomic<uint64_t> session_{0};

  // The hand-over of libvlc's events. libvlc goes on after an event only
  // once its callback returns, and what the player does for some events
  // must come first: the pause and seek of an open mode before the media
  // plays on, the list player's mode before it decides on a restart at the
  // end. So the input's callback for such an event waits until the loop
  // has handled it (for a bounded time: the loop may be inside a libvlc
  // call that waits for the input), and not at all once the loop is about
  // to wait for libvlc's threads itself (a stop, the unsubscription): then
  // waits are off, and the callbacks return at once. Shared by the
  // callbacks and the loop, under `mutex`.
  struct EventHandover {
    std::mutex mutex;
    std::condition_variable handled;
    // Events are numbered as posted, and handled in that order.
    uint64_t events_posted = 0;   // REQUIRES: mutex held
    uint64_t events_handled = 0;  // REQUIRES: mutex held
    bool waits_off = false;       // REQUIRES: mutex held
    // End reports being judged on the input's thread (JudgeEnd reads the
    // input's time, under libvlc's input lock). A stop holds that lock
    // while it waits for the input's callbacks to return, so turning the
    // waits off also waits for these, and none begins while they are off.
    int ends_in_judging = 0;  // REQUIRES: mutex held
  };
  EventHandover handover_;
  // Turns the waits off (and wakes the waiting callbacks, then waits for
  // the end reports being judged) or on again.
  void SetEventWaits(bool on);

  // Set by Open; the one-time actions of the mode are run and cleared by
  // the events.
  int32_t open_mode_ = kOpenPlay;
  // Copy of the last Open's record; its two texts point into
  // first_frame_path_ and first_frame_pattern_.
  OpenParam open_param_{};
  bool seek_on_play_ = false;
  // From an Open whose mode seeks (to from_position, or to it or the start
  // after the pause at the first position) until that seek is made: the
  // host's seeks made meanwhile wait in seeks_after_open_ and are made right
  // after it, in order, so that the open's seek never undoes them (also
  // those made while the open's seek waits, for a pause say). Cleared by
  // every Open and stop.
  bool open_seek_pending_ = false;
  std::vector<std::function<void()>> seeks_after_open_;
  // The custom play policy: mode and range.
  int32_t play_mode_ = kPlayRangeOnce;
  PlayParam play_param_{};
  // Snapshots asked and not finished, by number of asking (from 1).
  std::map<uint64_t, PendingSnapshot> snapshots_;
  uint64_t snapshots_asked_ = 0;
  libvlc_media_list_t* media_list_ = nullptr;
  libvlc_media_list_player_t* list_player_ = nullptr;
  // Null until the first successful Open; every operation that needs libvlc
  // tests it first.
  libvlc_media_player_t* media_player_ = nullptr;
  // Result of the last track query of UpdateVideoInfo.
  libvlc_media_track_t** tracks_ = nullptr;
  uint32_t track_count_ = 0;
  // Video information, known once libvlc has parsed or started the media;
  // 0 also while the frame-stamp module is still to tell a rate the track
  // does not give.
  float fps_ = 0.0f;
  // The track was read and gave no rate: the module is to tell it.
  bool rate_from_stream_ = false;
  // 0 local, 1 network; once a network location was opened it stays 1.
  int32_t parse_flag_ = 0;
  int32_t video_orientation_ = 0;
  // 0 until known and after Stop.
  uint32_t video_width_ = 0;
  uint32_t video_height_ = 0;
  // The capture's record, shared with libvlc's video thread (see
  // monitor/frame_capture.h); created by FetchFirstFrame, released with the
  // retired ones once libvlc has stopped.
  std::shared_ptr<VLCCallbackContext> frame_capture_ctx_;
  // Records replaced while libvlc may still call them.
  std::vector<std::shared_ptr<VLCCallbackContext>> retired_capture_ctxs_;
  std::string first_frame_path_;
  std::string first_frame_pattern_;
  // Owned copies of the last texts read from libvlc, returned by pointer.
  std::string aspect_ratio_;
  std::string crop_geometry_;
  // Created at construction, freed at destruction.
  libvlc_video_viewpoint_t* viewpoint_ = nullptr;
  // Frame tracking.
  int64_t frame_interval_ = 0;
  int64_t first_frame_ts_ = -1;
  // The timestamp of the last picture shown.
  int64_t last_frame_ts_ = -1;
  int32_t cur_frame_index_ = 0;
  int32_t notified_frame_index_ = 0;
  // Whether this media player's sound goes to the output without a device
  // (see NoteAudioOutputMoved): set on the decoder's thread, cleared by the
  // loop for each new media player, which libvlc has stopped the old one's
  // decoders for. The mute and volume last set for this media player (a new
  // one has libvlc's defaults), which that output never reports back and the
  // player answers itself; on the loop.
  std::atomic<bool> no_device_output_{false};
  bool device_less_mute_ = false;
  int32_t device_less_volume_ = 100;
  // The frame of the last exact seek, 0 when none since the player last
  // played, paused, stopped or made another seek.
  int32_t exact_frame_ = 0;
  // A frame step was made since the last seek or pause: the frame on screen
  // is the one last told, not the seek's. On the loop.
  bool held_by_steps_ = false;
  // The time of the frame a paused player holds after an exact seek or
  // steps (see position.cpp). On the loop.
  bool HeldFrameTime(uint64_t* time_ms);
  // Frame steps (player/frame_step.cpp). Steps asked and not yet started;
  // a libvlc step whose refill is awaited, since step_since_ (or, with none,
  // when the wait for the seek began); a seek left nothing queued behind
  // its frame and buffering_done_ was step_buffered_before_ at that seek;
  // step_primed_from_ is the frame told when a step that only queues was
  // asked (0 when none since: a frame told after it is that step's), and
  // step_prime_failed_ says that the last such step brought nothing;
  // libvlc is in its next-frame mode (from its first step until a play or
  // a stop); step_generation_ grows whenever the steps asked are dropped,
  // so a wait of an older generation ends.
  int32_t steps_asked_ = 0;
  bool step_running_ = false;
  std::chrono::steady_clock::time_point step_since_;
  bool step_needs_lookahead_ = false;
  int32_t step_primed_from_ = 0;
  bool step_prime_failed_ = false;
  uint64_t step_buffered_before_ = 0;
  bool stepped_ = false;
  uint64_t step_generation_ = 0;
  // Steps back waiting for the one under way, since back_since_; the frame
  // of the exact seek being made (SeekToFrame serves the loop), 0 when none.
  int32_t backs_asked_ = 0;
  int32_t seek_under_way_ = 0;
  std::chrono::steady_clock::time_point back_since_;
  // The aim at nothing that hides libvlc's own seek at a play after steps.
  int64_t resume_aim_ = 0;
  // The aim number of that seek, and whether its reading met the end of the
  // stream (its drain is then still asked when its frame was shown first).
  int64_t exact_aim_ = 0;
  bool exact_reads_to_end_ = false;
  // While WatchPausedSeek makes a seek again: that one is not watched.
  bool redoing_seek_ = false;
  // libvlc's last buffering level in percent (100 when not buffering).
  float buffering_level_ = 100.0f;
  // How many times libvlc's buffering has reached 100 %: a wait for the end
  // of one buffering does not take an earlier one for it.
  uint64_t buffering_done_ = 0;
  // The video frames the media's own headers give (AVI), 0 when they give
  // none. Set by Open before the media plays.
  int64_t header_frames_ = 0;
  // The media is a local ISO base media file (MP4, MOV). Set by Open.
  bool iso_media_ = false;
  // libvlc's length of the media runs from the media's start, which the
  // video can start after (a local Matroska or WebM file, whose video start
  // Open reads from its headers and tells the frame-stamp channel), not
  // from the video's first picture. Set by Open.
  bool length_counts_video_start_ = false;
  // The frame-stamp module's stamp of the media's first picture: the start
  // of a local MPEG-TS file's video timestamps, else 0. Set by Open.
  int64_t stream_start_us_ = 0;
  // Filled by AddFilterEvents.
  std::unordered_set<int32_t> event_filter_;
  // True until the first accepted end of media; an Opening after that is a
  // reopen.
  bool first_open_ = true;
  // The loop count was used up at an end of media.
  bool stop_at_end_ = false;
  // A custom range finished its last loop; displayed-frame timestamps are
  // ignored while set.
  bool range_finished_ = false;
  // An arrival at a looping range's end was handled (a repeat or the
  // finish) and the media time has not been seen back inside the range
  // since. Every time change is reported twice, and libvlc's time lags a
  // seek: without this one arrival would be counted two or more times,
  // using up loops unplayed and telling the host twice that the range
  // finished. Cleared by the host's policy calls and at every Opening and
  // Playing.
  bool range_end_handled_ = false;
  // Early end reports ignored since the media last played past the early-end
  // tolerance. Counted by JudgeEnd on libvlc's input thread, cleared by the
  // loop.
  std::atomic<int32_t> early_ends_in_a_row_{0};
  // Inside a stop: libvlc's stop delivers Stopped on the loop's thread with
  // the media player's lock held, and the event is handled once the stop
  // returns; stamps of pictures rendered meanwhile are not told.
  bool stopping_ = false;
  bool stopped_seen_ = false;
  // The media was started again by looping and has not played yet.
  bool reopened_ = false;
  // The location the last Open was given, for the log.
  std::string location_;
  // That location is a network one. Set by Open before the events are
  // attached; read by JudgeEnd on libvlc's input thread too.
  bool network_source_ = false;
  // The source watch: its timer, and the media time and bytes read at the
  // last check, and since when neither has moved. On the loop.
  PlayerLoop::TimerId source_watch_ = PlayerLoop::kNoTimer;
  int64_t watched_time_ = -1;
  int64_t watched_bytes_ = -1;
  std::chrono::steady_clock::time_point source_quiet_since_{};
  // libvlc could not read the media (OnReadFailed): the state stays
  // kStateError through the stop that follows, whatever libvlc's own state
  // says. Cleared by Open and Play.
  bool read_failed_ = false;
  // Play was asked and libvlc has not reported Playing since: set by Play,
  // cleared by the Playing event and by Stop.
  bool play_pending_ = false;
  // Pause was asked and libvlc has not reported Paused since: set by Pause,
  // cleared by the Paused event, by Play and by Stop.
  bool pause_pending_ = false;
};

}  // namespace qora

#endif  // QORA_PLAYER_VLC_MEDIA_PLAYER_H
