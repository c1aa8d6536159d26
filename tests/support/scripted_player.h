// A player whose answers a test sets, for checking what the engine makes of
// them: result mapping, neutral outputs, copies and scaling, the table's
// lifetimes. Everything that reaches libvlc is tested with real players.
#ifndef QORA_TESTS_SUPPORT_SCRIPTED_PLAYER_H
#define QORA_TESTS_SUPPORT_SCRIPTED_PLAYER_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "player/frame_count.h"
#include "player/media_player.h"

namespace qora_test {

// Answers from public fields that the test sets and logs most commands as text, without playing
// anything. Setting `result` to false makes the fallible calls report failure, so one switch
// covers every failure path. Commands change no playback state: after Stop or SetRate the getters
// answer as before. NotifyRenderFrameIndex is the exception, as it stores its index.
class ScriptedPlayer : public qora::IMediaPlayer {
 public:
  explicit ScriptedPlayer(const char* player_uuid,
                          qora::IMPEngineEventHandler* handler = nullptr)
      : IMediaPlayer(player_uuid, 0, handler, false) {}
  ~ScriptedPlayer() override {
    // Runs while the fields still exist, so the callback may read this player's logs; it lets a
    // test see when the last owner lets go.
    if (on_destroyed) on_destroyed();
  }

  // Answers.
  bool result = true;
  uint64_t duration = 0;
  float fraction = 0.0f;
  float fps = 0.0f;
  int32_t volume = 0;
  bool mute_state = false;
  int32_t cur_render_frame_index = 0;
  // Atomic because it is written by NotifyRenderFrameIndex as well as by the test, and mutex_ does
  // not cover it.
  std::atomic<int32_t> notified_frame_index{0};
  // The pointers are not freed here: the test keeps the structs alive while GetTracks may be
  // called. A null entry is passed on as a null entry.
  std::vector<libvlc_media_track_t*> tracks;  // handed out as a libvlc list
  libvlc_media_stats_t stats{};
  std::function<void()> on_destroyed;

  // What the engine asked for, in order ("Play(0,0)", "SetPositionPercentage(0.5)").
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<float> SeekTargets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seek_targets_;
  }

  bool Open(const char*, qora::OpenMode, const qora::OpenParam*) override {
    Record("Open");
    return result;
  }
  bool Play(bool capture, bool attach) override {
    // std::to_string turns a bool into 0 or 1, so Play(true, false) is logged as "Play(1,0)".
    Record("Play(" + std::to_string(capture) + "," + std::to_string(attach) + ")");
    return result;
  }
  bool PlayWithCustomPolicy(qora::PlayMode, const qora::PlayParam*) override {
    Record("PlayWithCustomPolicy");
    return result;
  }
  bool SetCustomPlayPolicy(qora::PlayMode, const qora::PlayParam*) override {
    Record("SetCustomPlayPolicy");
    return result;
  }
  bool PlayNextFrame() override {
    Record("PlayNextFrame");
    return result;
  }
  void Pause() override { Record("Pause"); }
  void Stop() override { Record("Stop"); }
  bool Mute(bool) override {
    Record("Mute");
    return result;
  }
  bool GetMute(bool* mute) override {
    Record("GetMute");
    // On failure the output is left untouched, so a test can tell what the engine itself puts
    // there.
    if (result) *mute = mute_state;
    return result;
  }
  int32_t GetVolume() override { return volume; }
  bool SetVolume(int32_t) override {
    Record("SetVolume");
    return result;
  }
  uint64_t GetPosition() override { return 1234; }
  void SetPosition(uint64_t) override { Record("SetPosition"); }
  float GetPositionPercentage() override { return fraction; }
  void SetPositionPercentage(float target) override {
    // Appends to both logs under one lock, so the two stay in step for other threads. Record
    // cannot be used inside it, as it would lock the same mutex again. The target itself is kept
    // only in seek_targets_, as a float to compare.
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("SetPositionPercentage");
    seek_targets_.push_back(target);
  }
  int32_t GetCurRenderFrameIndex() override { return cur_render_frame_index; }
  void SetRenderFrameIndex(int32_t) override { Record("SetRenderFrameIndex"); }
  int32_t GetNotifiedFrameIndex() override { return notified_frame_index; }
  void NotifyRenderFrameIndex(int32_t index) override {
    Record("NotifyRenderFrameIndex(" + std::to_string(index) + ")");
    // Stored after the call is logged, so a thread that sees the new index also finds the call in
    // Calls().
    notified_frame_index = index;
  }
  uint64_t GetDuration() override { return duration; }
  float GetFps() override { return fps; }
  // Derived from the scripted duration and rate by the shared helper, so a test sets those two and
  // the count follows.
  int32_t GetFrameCount() override { return qora::FrameCountOf(duration, fps); }
  bool SeeksLandOneFrameEarly() override { return false; }
  float GetRate() override { return 1.5f; }
  bool SetRate(float) override {
    Record("SetRate");
    return result;
  }
  bool TakeSnapshot(uint32_t num, const char*, bool, uint32_t, uint32_t) override {
    Record("TakeSnapshot(" + std::to_string(num) + ")");
    return result;
  }
  bool GetVideoSize(uint32_t, uint32_t* width, uint32_t* height) override {
    // Fails before writing, so width and height keep the caller's values; the size on success is
    // fixed at 320x240.
    if (!result) return false;
    *width = 320;
    *height = 240;
    return true;
  }
  // Null stands for failure here, since there is no separate result to return.
  const char* GetVideoAspectRatio() override { return result ? "16:9" : nullptr; }
  bool SetVideoAspectRatio(const char*) override { return result; }
  const char* GetVideoCropGeometry() override { return result ? "100x100+0+0" : nullptr; }
  bool SetVideoCropGeometry(const char*) override { return result; }
  float GetVideoScale() override { return 0.5f; }
  bool SetVideoScale(float) override { return result; }
  bool UpdateVideoViewpoint(float, float, float, float, bool) override { return result; }
  uint32_t GetTracks(libvlc_media_track_t*** out, bool parse) override;
  bool GetStats(libvlc_media_stats_t* out) override {
    if (result) *out = stats;
    return result;
  }
  qora::PlayParam GetPlayParam() override { return {true, 10, 20}; }
  void AddFilterEvents(const std::vector<int32_t>&) override {}
  // No exact seeks: the engine seeks by fraction.
  bool ExactFrameSeek(int32_t) override { return false; }
  void ConfirmFrameIndexLater(int32_t frame_index) override {
    Record("ConfirmFrameIndexLater(" + std::to_string(frame_index) + ")");
  }
  // Only logged; no stop follows, so a test checks the request and not its effect.
  void StopSoon() override { Record("StopSoon"); }

 private:
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  // Guards the two logs below and not the answer fields; mutable so that the const readers can
  // lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<float> seek_targets_;
};

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_SCRIPTED_PLAYER_H
