// FrameSaver: encodes and writes a capture's frames on a thread of its own,
// so that libvlc's video thread only copies each frame into a bounded queue.
// Frames are written in the order they were queued, each to a temporary name
// in the same folder and then renamed, so that a host never finds half a
// file under a frame's name.
#ifndef QORA_MONITOR_FRAME_SAVER_H
#define QORA_MONITOR_FRAME_SAVER_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qora {

// One frame to save: tightly packed RGBA rows.
struct SavedFrame {
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  std::string file_name;  // UTF-8; the suffix chooses the image format
  uint32_t number = 0;    // the frame's number in its capture, from 1
};

class FrameSaver {
 public:
  // `player_uuid` names the player in log lines. `on_done` is called on
  // the saver's thread after each frame, saved or not.
  FrameSaver(std::string player_uuid, std::function<void()> on_done);
  // Finish without waiting: the thread is left to end on its own.
  ~FrameSaver();
  FrameSaver(const FrameSaver&) = delete;
  FrameSaver& operator=(const FrameSaver&) = delete;

  // Queues a frame; while the queue is full, waits for room, until Close.
  // False, and the frame is logged as not saved, once Finish has given up.
  // Any thread.
  bool Queue(SavedFrame frame);

  // From now on Queue takes frames without waiting for room: a stop waits
  // for the thread that queues. Only the few frames under way then follow.
  void Close();

  // Close, then waits until every queued frame is written, at most `bound`;
  // what is still queued then is dropped, each frame with a log line. A
  // write under way cannot be interrupted: the thread finishes it after
  // Finish has returned, touching nothing but its own state. Any thread but
  // the saver's.
  void Finish(std::chrono::milliseconds bound);

 private:
  struct State;
  static void Body(std::shared_ptr<State> state);

  const std::shared_ptr<State> state_;
};

}  // namespace qora

#endif  // QORA_MONITOR_FRAME_SAVER_H
