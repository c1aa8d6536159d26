// A host handler for capture tests: reads the frame number out of every
// frame the host is handed (onVideoFrame, onSnapshotVideoFrame) while its
// pixels exist, and keeps only number and size per player, so that frames
// of any resolution can be followed. Callbacks arrive on libvlc's threads.
#ifndef QORA_TESTS_SUPPORT_FRAME_READER_H
#define QORA_TESTS_SUPPORT_FRAME_READER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QString>

#include "qora_sdk.h"

namespace qora_test {

struct SeenFrame {
  int number = -1;  // the frame number of a bars clip; -1 when unreadable
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const SeenFrame& other) const {
    return number == other.number && width == other.width && height == other.height;
  }
};

// The frame in an image file; number -1 and size 0 x 0 when it does not load.
// `rotate` as for DecodeRotatedFrameNumber.
SeenFrame ReadFrameFile(const QString& path, int rotate = 0);

class FrameReader : public qora::IMPEngineEventHandler {
 public:
  // Frames of BarsMp4Rotated(rotate) clips are read turned back.
  void SetRotate(int rotate);

  void onPlayerStateChanged(const char* player_uuid, int32_t state, int32_t extra) override;
  void onVideoFrame(const char* player_uuid, const uint8_t* pixels, int32_t width,
                    int32_t height, int32_t format) override;
  void onSnapshotVideoFrame(const char* player_uuid, const uint8_t* pixels, int32_t width,
                            int32_t height, int32_t format) override;

  // The pictures that came as video frames, in order; a picture libvlc
  // renders again while the next one is late (its refresh on a loaded
  // machine) comes again to onVideoFrame and is listed once.
  std::vector<SeenFrame> Video(const std::string& player_uuid) const;
  std::vector<SeenFrame> Snapshots(const std::string& player_uuid) const;
  // Waits until `count` pictures of the player have come as video frames,
  // counted as Video lists them; false after `timeout`.
  bool WaitForVideo(const std::string& player_uuid, size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool WaitForState(const std::string& player_uuid, int32_t state,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  SeenFrame Read(const uint8_t* pixels, int32_t width, int32_t height) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int rotate_ = 0;                                        // REQUIRES: mutex_ held
  std::map<std::string, std::vector<SeenFrame>> video_;     // REQUIRES: mutex_ held
  std::map<std::string, std::vector<SeenFrame>> snapshots_; // REQUIRES: mutex_ held
  std::map<std::string, std::vector<int32_t>> states_;      // REQUIRES: mutex_ held
};

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_FRAME_READER_H
