// The clips the capture tests run over, and what each frame looks like once
// captured: upright, at the size the stream has at that frame.
#ifndef QORA_TESTS_SUPPORT_CAPTURE_MEDIA_H
#define QORA_TESTS_SUPPORT_CAPTURE_MEDIA_H

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <QDir>
#include <QTemporaryDir>

#include "player/vlc_instance.h"
#include "qora_sdk.h"
#include "support/frame_reader.h"
#include "support/media_clips.h"
#include "support/stamp_module.h"

#ifdef QORA_TEST_BINARY_DIR
namespace qora_test {

struct CaptureMedia {
  const char* name;
  std::string (*clip)();
  int rotate;  // how the clip's frames are read back (DecodeRotatedFrameNumber)
  int frames;  // in the clip; 0 for no video
  // MPEG-TS: libvlc's seek lands at a key frame at or after the time, and
  // a size change makes libvlc drop the pictures it had decoded ahead.
  bool stream;
  // The upright size of frame `number`.
  SeenFrame (*shape)(int number);
};

inline SeenFrame Sized(int number, int32_t width, int32_t height) {
  return SeenFrame{number, width, height};
}

inline const std::vector<CaptureMedia>& CaptureMediaTable() {
  static const std::vector<CaptureMedia> table = {
      {"mp4", [] { return BarsMp4(3); }, 0, 75, false, [](int n) { return Sized(n, 320, 240); }},
      {"film", [] { return MovingMp4X264Defaults(3); }, 0, 75, false,
       [](int n) { return Sized(n, 320, 240); }},
      {"ts", [] { return BarsTs(3); }, 0, 75, true, [](int n) { return Sized(n, 320, 240); }},
      {"rotated90", [] { return BarsMp4Rotated(90); }, 90, 75, false,
       [](int n) { return Sized(n, 240, 320); }},
      {"rotated180", [] { return BarsMp4Rotated(180); }, 180, 75, false,
       [](int n) { return Sized(n, 320, 240); }},
      {"rotated270", [] { return BarsMp4Rotated(270); }, 270, 75, false,
       [](int n) { return Sized(n, 240, 320); }},
      {"grow", [] { return BarsSizeChangeTs(true); }, 0, 50, true,
       [](int n) { return n < 25 ? Sized(n, 320, 240) : Sized(n, 1280, 720); }},
      {"shrink", [] { return BarsSizeChangeTs(false); }, 0, 50, true,
       [](int n) { return n < 25 ? Sized(n, 1280, 720) : Sized(n, 320, 240); }},
      {"audio_only", [] { return ToneM4a(1); }, 0, 0, false, [](int n) { return Sized(n, 0, 0); }},
      {"uhd", [] { return Bars4kMp4(); }, 0, 25, false, [](int n) { return Sized(n, 3840, 2160); }},
  };
  return table;
}

// Where the captured frames go.
enum class FrameTarget { kOneFile, kNumberedFiles, kHost };

// Frames taken in order with gaps allowed: numbers rising from at least
// `first`, each upright at the size the stream has at that frame.
inline bool RisingFrames(const CaptureMedia& media, const std::vector<SeenFrame>& frames,
                         int first) {
  int last = first - 1;
  for (const SeenFrame& frame : frames) {
    if (frame.number <= last || !(frame == media.shape(frame.number))) return false;
    last = frame.number;
  }
  return true;
}

inline std::string Describe(const std::vector<SeenFrame>& frames) {
  std::string text;
  for (const SeenFrame& frame : frames)
    text += " " + std::to_string(frame.number) + "@" + std::to_string(frame.width) + "x" +
            std::to_string(frame.height);
  return text;
}

// The engine as a host has it, with the frame-stamp module beside it, and a
// handler that reads every frame it is handed.
class ReadingEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    qora::FrameStampModuleFolder() = kStampModuleFolder;
    engine_ = createQORAEngine();
    qora::EngineConfig config{"qora_test", &reader_, "", "", "", 3, 0};
    engine_->initialize(&config);
  }
  void TearDown() override {
    destroyQORAEngine(&engine_);
    qora::FrameStampModuleFolder().clear();
  }
  QString InDir(const QString& name) const { return QDir(dir_.path()).filePath(name); }

  FrameReader reader_;
  qora::IMPEngine* engine_ = nullptr;
  QTemporaryDir dir_;
};

inline const char* TargetName(FrameTarget target) {
  switch (target) {
    case FrameTarget::kOneFile: return "one_file";
    case FrameTarget::kNumberedFiles: return "numbered_files";
    case FrameTarget::kHost: return "host";
  }
  return "";
}

// Every clip of the table with every target, and the cases' names.
using CaptureCase = std::tuple<size_t, FrameTarget>;
inline auto CaptureCases() {
  return ::testing::Combine(::testing::Range<size_t>(0, CaptureMediaTable().size()),
                            ::testing::Values(FrameTarget::kOneFile, FrameTarget::kNumberedFiles,
                                              FrameTarget::kHost));
}
inline std::string CaptureCaseName(const ::testing::TestParamInfo<CaptureCase>& info) {
  return std::string(CaptureMediaTable()[std::get<0>(info.param)].name) + "_" +
         TargetName(std::get<1>(info.param));
}

}  // namespace qora_test
#endif

#endif  // QORA_TESTS_SUPPORT_CAPTURE_MEDIA_H
