// IMediaPlayer: what every player has, and the operations the engine forwards
// to. The slot order is fixed; VlcMediaPlayer implements the pure ones on
// libvlc. Every operation may be called from any thread, a host handler's
// included; the player carries it out on its own loop.
#ifndef QORA_PLAYER_MEDIA_PLAYER_H
#define QORA_PLAYER_MEDIA_PLAYER_H

#include <vlc/vlc.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/host_calls.h"
#include "qora_sdk.h"

namespace qora {

class IMediaPlayer {
 public:
  // Copies player_uuid; window may be 0 and handler null.
  IMediaPlayer(const char* player_uuid, NativeWindow window,
               IMPEngineEventHandler* handler, bool filter_events);
  virtual ~IMediaPlayer();

  IMediaPlayer(const IMediaPlayer&) = delete;
  IMediaPlayer& operator=(const IMediaPlayer&) = delete;

  virtual IMPEngineEventHandler* GetEventHandler();
  virtual void GetPlayerUuid(std::string& player_uuid);
  virtual bool GetFilterEvents();
  // Stored only; the media player gets it at the next Play that attaches it.
  virtual void SetRenderWindow(NativeWindow window);
  // Lets the user pick a file in the "Load a file" dialog, then Open.
  virtual bool OpenFile(OpenMode open_mode, OpenParam open_param);
  virtual bool OpenURL(const char* url, OpenMode open_mode,
                       const OpenParam* open_param);
  virtual bool Open(const char* url, OpenMode open_mode,
                    const OpenParam* open_param) = 0;
  virtual bool Play(bool capture_first_frames, bool attach_window) = 0;
  virtual bool PlayWithCustomPolicy(PlayMode play_mode,
                                    const PlayParam* play_param) = 0;
  virtual bool SetCustomPlayPolicy(PlayMode play_mode,
                                   const PlayParam* play_param) = 0;
  virtual bool PlayNextFrame() = 0;
  virtual void SetLoopCount(int32_t loop_count);
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual bool Mute(bool mute) = 0;
  virtual bool GetMute(bool* mute) = 0;
  virtual int32_t GetVolume() = 0;
  virtual bool SetVolume(int32_t volume) = 0;
  virtual uint64_t GetPosition() = 0;
  virtual void SetPosition(uint64_t position) = 0;
  virtual float GetPositionPercentage() = 0;
  virtual void SetPositionPercentage(float percentage) = 0;
  virtual int32_t GetCurRenderFrameIndex() = 0;
  virtual void SetRenderFrameIndex(int32_t frame_index) = 0;
  virtual int32_t GetNotifiedFrameIndex() = 0;
  virtual void NotifyRenderFrameIndex(int32_t frame_index) = 0;
  virtual uint64_t GetDuration() = 0;
  virtual float GetFps() = 0;
  // Frames of the media at its frame rate; 0 when unknown.
  virtual int32_t GetFrameCount() = 0;
  // Whether libvlc's reader of the media shows, after a seek to the first
  // instant of a frame, the frame before (MP4).
  virtual bool SeeksLandOneFrameEarly() = 0;
  virtual float GetRate() = 0;
  virtual bool SetRate(float rate) = 0;
  virtual bool TakeSnapshot(uint32_t num, const char* file_path, bool sync,
                            uint32_t width, uint32_t height) = 0;
  virtual bool GetVideoSize(uint32_t num, uint32_t* width,
                            uint32_t* height) = 0;
  virtual const char* GetVideoAspectRatio() = 0;
  virtual bool SetVideoAspectRatio(const char* aspect_ratio) = 0;
  virtual const char* GetVideoCropGeometry() = 0;
  virtual bool SetVideoCropGeometry(const char* crop_geometry) = 0;
  virtual float GetVideoScale() = 0;
  virtual bool SetVideoScale(float scale) = 0;
  virtual bool UpdateVideoViewpoint(float yaw, float pitch, float roll,
                                    float field_of_view, bool absolute) = 0;
  // The caller releases *tracks with libvlc_media_tracks_release.
  virtual uint32_t GetTracks(libvlc_media_track_t*** tracks, bool parse) = 0;
  virtual bool GetStats(libvlc_media_stats_t* stats) = 0;
  virtual int32_t GetState();
  // Stores the state and tells the host through onPlayerStateChanged.
  virtual void SetState(int32_t state, int32_t extra);
  virtual PlayParam GetPlayParam() = 0;
  virtual void AddFilterEvents(const std::vector<int32_t>& codes) = 0;

  // Frame seeks. An exact seek to the frame when the player can make one
  // (the frame-stamp module is loaded and the frame rate known): true, and
  // the frame's stamp tells the host once it is on screen. Otherwise false,
  // nothing done; the engine then seeks by fraction and has the player tell
  // the host the frame a little later, unless it has heard of it by then.
  virtual bool ExactFrameSeek(int32_t frame_index) = 0;
  virtual void ConfirmFrameIndexLater(int32_t frame_index) = 0;
  // A stop asked from inside a host handler: carried out right after the
  // handler returns, while the caller goes on at once. Destroying the player
  // afterwards waits for it.
  virtual void StopSoon() = 0;

  // The gate every call of this player into the host passes; closed for a
  // player the host has let go of while its stop goes on.
  std::shared_ptr<HostGate> GetHostGate() const { return host_gate_; }
  // Set once libvlc's stop of this player has returned (or there was
  // nothing to stop); whoever waits for a stop clears it first. What
  // follows (frames taken reaching their files) waits on nothing outside.
  std::shared_ptr<std::atomic<bool>> GetLibvlcStopped() const { return libvlc_stopped_; }

 protected:
  // Tells the host, marking the thread as inside a handler meanwhile; held
  // while another handler of this player is under way on this thread
  // (player/host_calls.h), so the call must own what it passes; nothing
  // once the gate is closed, also for a call held until then.
  template <typename Call>
  void TellHost(Call call) {
    IMPEngineEventHandler* handler = event_handler_;
    if (handler == nullptr) return;
    CallHostInOrder(this, [handler, gate = host_gate_, call = std::move(call)] {
      if (!gate->Enter()) return;
      struct Leave {
        HostGate& gate;
        ~Leave() { gate.Leave(); }
      } leave{*gate};
      call(*handler);
    });
  }

  // Every call of this player into the host passes it, those from libvlc's
  // video thread too (shared with the capture's records). Never null.
  const std::shared_ptr<HostGate> host_gate_ = std::make_shared<HostGate>();
  // See GetLibvlcStopped. Never null.
  const std::shared_ptr<std::atomic<bool>> libvlc_stopped_ =
      std::make_shared<std::atomic<bool>>(false);

  // The player's loop owns what is not fixed at construction.
  NativeWindow render_window_ = 0;
  // Not owned; null means no host notifications. Fixed at construction.
  IMPEngineEventHandler* event_handler_ = nullptr;
  // Fixed at construction.
  std::string player_uuid_;
  // Last stored state.
  int32_t state_ = kStateIdle;
  // Plays still to come of the media or the range; any value is accepted.
  // Set and counted on the loop, and counted at an end of media on libvlc's
  // input thread (VlcMediaPlayer::JudgeEnd).
  std::atomic<int32_t> loop_count_{1};
  // Fixed at construction.
  bool filter_events_ = false;
};

}  // namespace qora

#endif  // QORA_PLAYER_MEDIA_PLAYER_H
