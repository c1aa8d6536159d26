// Playing real media: open to first picture, frame capture and frame
// fetching, each against raw libvlc (or ffmpeg) doing the same job.
#include <vlc/vlc.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "modes.h"
#include "player/vlc_instance.h"
#include "player/vlc_media_player.h"
#include "raw_player.h"

namespace bench {

namespace {

constexpr int kTimeoutMs = 15000;

// Capture into memory from the start: every frame reaches onVideoFrame;
// with a pattern the first `save` frames are also saved.
qora::OpenParam CaptureParam(uint32_t save, const char* pattern) {
  qora::OpenParam param{};
  param.fetch_frames = true;
  param.fetched_frames_count = save;
  param.fetched_frames_file_full_path_format = pattern;
  return param;
}

bool OpenCapturing(qora::IMPEngine* engine, const std::string& uuid,
                   const std::string& clip, uint32_t save = 0,
                   const char* pattern = nullptr) {
  const qora::OpenParam param = CaptureParam(save, pattern);
  return engine->openMediaURLWithCanvas(uuid.c_str(), clip.c_str(), nullptr,
                                        qora::kOpenPlay, &param) == qora::kOk;
}

int CountFiles(const std::string& dir, const std::string& prefix) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
  return count;
}

// A player without media that keeps the engine's libvlc instance alive
// between opens, as any other open player of a host does.
std::unique_ptr<qora::VlcMediaPlayer> InstanceKeeper() {
  return std::make_unique<qora::VlcMediaPlayer>("bench-keeper", 0, nullptr, false);
}

}  // namespace

// first-frame <repetitions> <clip>: from the open call to the first frame in
// memory, the engine and raw libvlc in turn.
int FirstFrameMode(const std::vector<std::string>& args) {
  const int repetitions = ArgInt(args, 0, 8);
  const std::string clip = Arg(args, 1, "");
  FrameCounter handler;
  qora::IMPEngine* engine = StartEngine(&handler, 3, nullptr);
  auto keeper = InstanceKeeper();
  libvlc_instance_t* raw = NewRawInstance();
  int failures = 0;
  for (int r = 0; r < repetitions; ++r) {
    const std::string uuid = "bench-open-" + std::to_string(r);
    handler.Reset();
    const int64_t begin = WallNs();
    if (OpenCapturing(engine, uuid, clip) && handler.WaitFrames(1, kTimeoutMs))
      Record("open.first_frame", "ours", (handler.FirstFrameNs() - begin) / 1e6);
    else
      ++failures;
    engine->mediaStop(uuid.c_str());

    const int64_t raw_begin = WallNs();
    {
      RawPlayer player(raw, clip);
      player.Play();
      if (player.WaitFrames(1, kTimeoutMs))
        Record("open.first_frame", "ref", (player.FirstFrameNs() - raw_begin) / 1e6);
      else
        ++failures;
    }
  }
  libvlc_release(raw);
  destroyQORAEngine(&engine);
  return failures == 0 ? 0 : 1;
}

// capture <repetitions> <clip> <seconds>: process CPU per frame delivered
// to the host while playing with memory output, and per frame captured and
// saved as PNG.
int CaptureMode(const std::vector<std::string>& args) {
  const int repetitions = ArgInt(args, 0, 3);
  const std::string clip = Arg(args, 1, "");
  const int seconds = ArgInt(args, 2, 3);
  constexpr int kSaved = 10;
  const std::string dir = ScratchDir("capture");
  FrameCounter handler;
  qora::IMPEngine* engine = StartEngine(&handler, 3, nullptr);
  auto keeper = InstanceKeeper();
  libvlc_instance_t* raw = NewRawInstance();

  // Measured from the first frame on, so that opening is left out.
  const auto per_frame = [&](const std::function<int()>& frames) {
    const int64_t cpu = CpuNs();
    const int before = frames();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const int delivered = frames() - before;
    return delivered > 0 ? (CpuNs() - cpu) / 1e3 / delivered : 0.0;
  };
  int failures = 0;
  for (int r = 0; r < repetitions; ++r) {
    const std::string uuid = "bench-capture-" + std::to_string(r);
    handler.Reset();
    if (OpenCapturing(engine, uuid, clip) && handler.WaitFrames(1, kTimeoutMs))
      Record("capture.cpu_per_frame", "ours", per_frame([&] { return handler.Frames(); }));
    else
      ++failures;
    engine->mediaStop(uuid.c_str());
    {
      RawPlayer player(raw, clip);
      player.Play();
      if (player.WaitFrames(1, kTimeoutMs))
        Record("capture.cpu_per_frame", "ref", per_frame([&] { return player.Frames(); }));
      else
        ++failures;
    }

    // Saving: from the open until frame kSaved + 1 arrives, which is after
    // frame kSaved was saved on the same thread.
    const std::string ours_pattern = dir + "/ours" + std::to_string(r) + "_%1.png";
    handler.Reset();
    int64_t cpu = CpuNs();
    if (OpenCapturing(engine, uuid, clip, kSaved, ours_pattern.c_str()) &&
        handler.WaitFrames(kSaved + 1, kTimeoutMs))
      Record("capture.cpu_per_saved", "ours", (CpuNs() - cpu) / 1e6 / kSaved);
    else
      ++failures;
    engine->mediaStop(uuid.c_str());
    cpu = CpuNs();
    {
      RawPlayer player(raw, clip, dir + "/ref" + std::to_string(r) + "_%1.png", kSaved);
      player.Play();
      if (player.WaitFrames(kSaved + 1, kTimeoutMs))
        Record("capture.cpu_per_saved", "ref", (CpuNs() - cpu) / 1e6 / kSaved);
      else
        ++failures;
    }
    if (CountFiles(dir, "ours" + std::to_string(r) + "_") != kSaved ||
        CountFiles(dir, "ref" + std::to_string(r) + "_") != kSaved)
      ++failures;
  }
  libvlc_release(raw);
  destroyQORAEngine(&engine);
  return failures == 0 ? 0 : 1;
}

// capture-handover <repetitions> <frames>: the engine's own work per frame
// between libvlc's unlock callback and the host's onVideoFrame, with the
// capture mutex, against a receiver calling the host directly.
int CaptureHandoverMode(const std::vector<std::string>& args) {
  const int repetitions = ArgInt(args, 0, 5);
  const int frames = ArgInt(args, 1, 200000);
  constexpr int kWidth = 640;
  constexpr int kHeight = 360;
  std::vector<uint8_t> pixels(kWidth * kHeight * 4, 0);
  FrameCounter handler;
  qora::CaptureSetup setup;
  setup.player_uuid = "bench-handover";
  setup.handler = &handler;
  qora::VLCCallbackContext capture(setup);
  {
    // libvlc's video output tells the size first.
    void* opaque = &capture;
    char chroma[5] = "I420";
    unsigned width = kWidth;
    unsigned height = kHeight;
    unsigned pitches[3] = {};
    unsigned lines[3] = {};
    qora::FrameCaptureSetup(&opaque, chroma, &width, &height, pitches, lines);
  }
  qora::IMPEngineEventHandler* host = &handler;
  std::mutex mutex;
  for (int r = 0; r < repetitions; ++r) {
    int64_t begin = WallNs();
    for (int i = 0; i < frames; ++i) {
      void* planes[1] = {nullptr};
      qora::FrameCaptureLock(&capture, planes);
      qora::FrameCaptureUnlock(&capture, nullptr, planes);
    }
    Record("capture.handover", "ours", static_cast<double>(WallNs() - begin) / frames);
    begin = WallNs();
    for (int i = 0; i < frames; ++i) {
      std::lock_guard<std::mutex> lock(mutex);
      host->onVideoFrame("bench-handover", pixels.data(), kWidth, kHeight, 17);
    }
    Record("capture.handover", "ref", static_cast<double>(WallNs() - begin) / frames);
  }
  return 0;
}

// fetch <repetitions> <10 s clip>: fetchVideoFrames for 3 frames at 500 ms
// against the ffmpeg command doing the same, wall and CPU time.
int FetchMode(const std::vector<std::string>& args) {
  const int repetitions = ArgInt(args, 0, 4);
  const std::string clip = Arg(args, 1, "");
  const std::string dir = ScratchDir("fetch");
  // No other player: the fetch pays for the libvlc instance, as ffmpeg pays
  // for its start.
  qora::IMPEngine* engine = StartEngine(nullptr, 3, nullptr);
  int failures = 0;
  for (int r = 0; r < repetitions; ++r) {
    const std::string ours = "ours" + std::to_string(r) + "_";
    const std::string pattern = dir + "/" + ours + "%1.png";
    const int64_t wall = WallNs();
    const int64_t cpu = CpuNs();
    const qora::ErrorCode result = engine->fetchVideoFrames(
        clip.c_str(), 500, 3, nullptr, pattern.c_str(), nullptr, true);
    const double wall_ms = (WallNs() - wall) / 1e6;
    const double cpu_ms = (CpuNs() - cpu) / 1e6;
    if (result == qora::kOk && CountFiles(dir, ours) == 3) {
      Record("fetch.wall", "ours", wall_ms);
      Record("fetch.cpu", "ours", cpu_ms);
    } else {
      ++failures;
    }

    const std::string ref = "ref" + std::to_string(r) + "_";
    int64_t ref_wall = 0;
    int64_t ref_cpu = 0;
    const int status = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", "0.5", "-i",
                                   clip, "-frames:v", "3", dir + "/" + ref + "%d.png"},
                                  &ref_wall, &ref_cpu);
    if (status == 0 && CountFiles(dir, ref) == 3) {
      Record("fetch.wall", "ref", ref_wall / 1e6);
      Record("fetch.cpu", "ref", ref_cpu / 1e6);
    } else {
      ++failures;
    }
  }
  destroyQORAEngine(&engine);
  return failures == 0 ? 0 : 1;
}

// stamps <repetitions> <clip> <seconds> <module folder>: playback into
// memory with the frame-stamp module and without it, in turn. The module is
// chosen when the libvlc instance is created, so each run opens the only
// player: its stop releases the instance and the next open creates it anew.
int StampsMode(const std::vector<std::string>& args) {
  const int repetitions = ArgInt(args, 0, 3);
  const std::string clip = Arg(args, 1, "");
  const int seconds = ArgInt(args, 2, 3);
  const std::string folder = Arg(args, 3, "");
  FrameCounter handler;
  qora::IMPEngine* engine = StartEngine(&handler, 3, nullptr);
  int failures = 0;
  for (int r = 0; r < 2 * repetitions; ++r) {
    const bool stamps_on = r % 2 == 0;
    qora::FrameStampModuleFolder() = stamps_on ? folder : kNoStampModule;
    const std::string uuid = "bench-stamps-" + std::to_string(r);
    handler.Reset();
    if (!OpenCapturing(engine, uuid, clip) || !handler.WaitFrames(1, kTimeoutMs)) {
      ++failures;
      engine->mediaStop(uuid.c_str());
      continue;
    }
    const int64_t cpu = CpuNs();
    const int frames = handler.Frames();
    const int stamped = handler.StampedFrames();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const int displayed = handler.Frames() - frames;
    const char* side = stamps_on ? "ours" : "ref";
    Record("stamps.cpu_per_frame", side, (CpuNs() - cpu) / 1e3 / displayed);
    Record("stamps.share", side, 100.0 * (handler.StampedFrames() - stamped) / displayed);
    engine->mediaStop(uuid.c_str());
  }
  destroyQORAEngine(&engine);
  return failures == 0 ? 0 : 1;
}

}  // namespace bench
