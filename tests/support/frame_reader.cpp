/*
 * Boils each picture down to a number and a size on the thread that delivers it, and files the
 * result under the player's uuid. The callbacks append to per-player lists under one mutex and
 * wake the waiters, which look through those lists again under the same mutex. Entries are not
 * removed, so a wait also succeeds on something that arrived before it began. Repeated video
 * pictures are stored as they come and folded when listed or counted.
 */
#include "support/frame_reader.h"

#include <algorithm>

#include <QImage>

#include "support/frame_number.h"

namespace qora_test {

namespace {

int Decode(const QImage& image, int rotate) {
  return rotate == 0 ? DecodeFrameNumber(image) : DecodeRotatedFrameNumber(image, rotate);
}

// Drops a picture equal to the one just before it: numbers 4, 4, 5, 4 at one size give 4, 5, 4.
// Size is compared too, so the same number at a new size is a new entry.
std::vector<SeenFrame> Pictures(const std::vector<SeenFrame>& seen) {
  std::vector<SeenFrame> pictures;
  for (const SeenFrame& frame : seen)
    if (pictures.empty() || !(pictures.back() == frame)) pictures.push_back(frame);
  return pictures;
}

}  // namespace

SeenFrame ReadFrameFile(const QString& path, int rotate) {
  const QImage image(path);
  if (image.isNull()) return SeenFrame{};
  return SeenFrame{Decode(image, rotate), image.width(), image.height()};
}

void FrameReader::SetRotate(int rotate) {
  std::lock_guard<std::mutex> lock(mutex_);
  rotate_ = rotate;
}

SeenFrame FrameReader::Read(const uint8_t* pixels, int32_t width, int32_t height) const {
  int rotate = 0;
  {
    // The lock covers just this copy. Decoding then runs unlocked, so it does not hold up readers
    // or other callbacks.
    std::lock_guard<std::mutex> lock(mutex_);
    rotate = rotate_;
  }
  // Wraps the caller's buffer without copying it, taking rows as packed at 4 bytes per pixel; the
  // pixels must stay valid until this call returns.
  const QImage image(pixels, width, height, width * 4, QImage::Format_RGBA8888);
  return SeenFrame{Decode(image, rotate), width, height};
}

void FrameReader::onPlayerStateChanged(const char* player_uuid, int32_t state, int32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  states_[player_uuid].push_back(state);
  changed_.notify_all();
}

void FrameReader::onVideoFrame(const char* player_uuid, const uint8_t* pixels, int32_t width,
                               int32_t height, int32_t) {
  const SeenFrame frame = Read(pixels, width, height);
  std::lock_guard<std::mutex> lock(mutex_);
  video_[player_uuid].push_back(frame);
  changed_.notify_all();
}

void FrameReader::onSnapshotVideoFrame(const char* player_uuid, const uint8_t* pixels,
                                       int32_t width, int32_t height, int32_t) {
  const SeenFrame frame = Read(pixels, width, height);
  std::lock_guard<std::mutex> lock(mutex_);
  snapshots_[player_uuid].push_back(frame);
  changed_.notify_all();
}

std::vector<SeenFrame> FrameReader::Video(const std::string& player_uuid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = video_.find(player_uuid);
  return found == video_.end() ? std::vector<SeenFrame>{} : Pictures(found->second);
}

std::vector<SeenFrame> FrameReader::Snapshots(const std::string& player_uuid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = snapshots_.find(player_uuid);
  return found == snapshots_.end() ? std::vector<SeenFrame>{} : found->second;
}

bool FrameReader::WaitForVideo(const std::string& player_uuid, size_t count,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    const auto found = video_.find(player_uuid);
    if (found == video_.end()) return false;
    return Pictures(found->second).size() >= count;
  });
}

bool FrameReader::WaitForState(const std::string& player_uuid, int32_t state,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Searches the whole history, so a state the player has already left still counts.
  return changed_.wait_for(lock, timeout, [&] {
    const auto found = states_.find(player_uuid);
    return found != states_.end() &&
           std::find(found->second.begin(), found->second.end(), state) != found->second.end();
  });
}

}  // namespace qora_test
