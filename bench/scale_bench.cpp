// Many players at once, and many opens one after another: CPU and resident
// memory of the engine against the same number of raw libvlc players.
#include <malloc.h>
#include <vlc/vlc.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "modes.h"
#include "player/vlc_media_player.h"
#include "raw_player.h"

namespace bench {

namespace {

constexpr int kTimeoutMs = 20000;

qora::OpenParam CaptureEveryFrame() {
  qora::OpenParam param{};
  param.fetch_frames = true;  // memory output; no frame saved
  return param;
}

// CPU as a share of one core and resident memory, over a window of
// playback after a settling time.
void MeasurePlaying(const std::string& figure, const char* side, int settle_ms,
                    int window_ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
  const int64_t wall = WallNs();
  const int64_t cpu = CpuNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(window_ms));
  Record(figure + ".cpu", side, 100.0 * (CpuNs() - cpu) / (WallNs() - wall));
  Record(figure + ".rss", side, RssKb() / 1024.0);
}

}  // namespace

// scale <ours|ref> <players> <clip> <settle ms> <window ms>: all players
// playing (looping) into memory at once.
int ScaleMode(const std::vector<std::string>& args) {
  const std::string side = Arg(args, 0, "ours");
  const int players = ArgInt(args, 1, 1);
  const std::string clip = Arg(args, 2, "");
  const int settle_ms = ArgInt(args, 3, 1500);
  const int window_ms = ArgInt(args, 4, 2500);
  const std::string figure = "scale.p" + std::to_string(players);
  bool all_playing = true;
  if (side == "ours") {
    FrameCounter handler;
    qora::IMPEngine* engine = StartEngine(&handler, 3, nullptr);
    const qora::OpenParam param = CaptureEveryFrame();
    for (int p = 0; p < players; ++p) {
      const std::string uuid = "bench-scale-" + std::to_string(p);
      all_playing &= engine->openMediaURLWithCanvas(uuid.c_str(), clip.c_str(), nullptr,
                                                    qora::kOpenPlay, &param) == qora::kOk;
    }
    all_playing &= handler.WaitPlaying(players, kTimeoutMs);
    MeasurePlaying(figure, "ours", settle_ms, window_ms);
    destroyQORAEngine(&engine);
  } else {
    libvlc_instance_t* raw = NewRawInstance();
    {
      std::vector<std::unique_ptr<RawPlayer>> raw_players;
      for (int p = 0; p < players; ++p) {
        raw_players.push_back(std::make_unique<RawPlayer>(raw, clip));
        raw_players.back()->Play();
      }
      for (auto& player : raw_players) all_playing &= player->WaitFrames(1, kTimeoutMs);
      MeasurePlaying(figure, "ref", settle_ms, window_ms);
    }
    libvlc_release(raw);
  }
  return all_playing ? 0 : 1;
}

// cycles <ours|ref> <clip> <first> <last> [level] [figure]: open, first frame in memory,
// stop, again and again; resident memory after `first` and after `last`
// cycles, and the growth per cycle between them.
int CyclesMode(const std::vector<std::string>& args) {
  const std::string side = Arg(args, 0, "ours");
  const std::string clip = Arg(args, 1, "");
  const int first = ArgInt(args, 2, 20);
  const int last = ArgInt(args, 3, 400);
  const int level = ArgInt(args, 4, 3);  // the engine's log level
  const std::string figure = Arg(args, 5, "leak");
  long rss_first = 0;
  long rss_last = 0;
  int failures = 0;
  const auto note = [&](int done) {
    if (done == first || done == last) malloc_trim(0);
    if (done == first) rss_first = RssKb();
    if (done == last) rss_last = RssKb();
  };
  if (side == "ours") {
    FrameCounter handler;
    qora::IMPEngine* engine = StartEngine(&handler, level, nullptr);
    // Keeps the instance between opens, as the reference keeps its own.
    qora::VlcMediaPlayer keeper("bench-keeper", 0, nullptr, false);
    const qora::OpenParam param = CaptureEveryFrame();
    for (int done = 1; done <= last; ++done) {
      handler.Reset();
      const bool opened = engine->openMediaURLWithCanvas("bench-cycle", clip.c_str(), nullptr,
                                                         qora::kOpenPlay, &param) == qora::kOk;
      if (!opened || !handler.WaitFrames(1, kTimeoutMs)) ++failures;
      engine->mediaStop("bench-cycle");
      note(done);
    }
    destroyQORAEngine(&engine);
  } else {
    libvlc_instance_t* raw = NewRawInstance();
    for (int done = 1; done <= last; ++done) {
      {
        RawPlayer player(raw, clip);
        player.Play();
        if (!player.WaitFrames(1, kTimeoutMs)) ++failures;
      }
      note(done);
    }
    libvlc_release(raw);
  }
  const char* label = side == "ours" ? "ours" : "ref";
  Record(figure + ".rss_first", label, rss_first / 1024.0);
  Record(figure + ".rss_last", label, rss_last / 1024.0);
  Record(figure + ".slope", label, static_cast<double>(rss_last - rss_first) / (last - first));
  return failures == 0 ? 0 : 1;
}

}  // namespace bench
