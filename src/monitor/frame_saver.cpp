#include "monitor/frame_saver.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "logging/log.h"
#include "logging/log_text.h"

namespace qora {

namespace {

// The queue's bounds. A frame larger than the byte bound is still taken when
// the queue is empty: an 8K RGBA frame is 132 MB.
constexpr size_t kMaxQueuedFrames = 4;
constexpr size_t kMaxQueuedBytes = size_t(256) << 20;

void LogNotSaved(const std::string& player_uuid, const SavedFrame& frame, const char* why) {
  QORA_LOG_CRITICAL() << "FrameSaver: captured frame" << frame.number << "not saved to"
                      << LogText(frame.file_name.c_str()) << ":" << why
                      << ", player uuid:" << LogText(player_uuid.c_str());
}

// The whole file or none: QSaveFile writes beside the target and renames
// over it at the commit.
bool Write(const SavedFrame& frame) {
  const QImage image(frame.pixels.data(), frame.width, frame.height, frame.width * 4,
                     QImage::Format_RGBA8888);
  const QString target = QString::fromUtf8(frame.file_name.c_str());
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // The suffix chooses the image format, as QImage::save with a name would.
  QImageWriter writer(&file, QFileInfo(target).suffix().toLatin1());
  if (!writer.write(image)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace

// Shared by the saver and its thread, which may outlive it after a cut.
struct FrameSaver::State {
  std::string player_uuid;
  std::function<void()> on_done;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<SavedFrame> queue;  // REQUIRES: mutex held
  size_t queued_bytes = 0;       // REQUIRES: mutex held
  bool writing = false;          // REQUIRES: mutex held
  bool closed = false;           // REQUIRES: mutex held
  bool cut = false;              // REQUIRES: mutex held
};

FrameSaver::FrameSaver(std::string player_uuid, std::function<void()> on_done)
    : state_(std::make_shared<State>()) {
  state_->player_uuid = std::move(player_uuid);
  state_->on_done = std::move(on_done);
  std::thread(Body, state_).detach();
}

FrameSaver::~FrameSaver() { Finish(std::chrono::milliseconds(0)); }

bool FrameSaver::Queue(SavedFrame frame) {
  State& state = *state_;
  std::unique_lock<std::mutex> lock(state.mutex);
  state.changed.wait(lock, [&] {
    return state.closed || state.queue.empty() ||
           (state.queue.size() < kMaxQueuedFrames &&
            state.queued_bytes + frame.pixels.size() <= kMaxQueuedBytes);
  });
  if (state.cut) {
    lock.unlock();
    LogNotSaved(state.player_uuid, frame, "the capture was stopped");
    if (state.on_done) state.on_done();
    return false;
  }
  state.queued_bytes += frame.pixels.size();
  state.queue.push_back(std::move(frame));
  state.changed.notify_all();
  return true;
}

void FrameSaver::Close() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->closed = true;
  state_->changed.notify_all();
}

void FrameSaver::Finish(std::chrono::milliseconds bound) {
  State& state = *state_;
  std::deque<SavedFrame> dropped;
  {
    std::unique_lock<std::mutex> lock(state.mutex);
    state.closed = true;
    state.changed.notify_all();
    state.changed.wait_for(lock, bound, [&] {
      return state.cut || (state.queue.empty() && !state.writing);
    });
    state.cut = true;
    dropped.swap(state.queue);
    state.queued_bytes = 0;
    state.changed.notify_all();
  }
  for (const SavedFrame& frame : dropped) {
    LogNotSaved(state.player_uuid, frame, "saving took too long, cut off at the stop");
    if (state.on_done) state.on_done();
  }
}

void FrameSaver::Body(std::shared_ptr<State> state) {
  for (;;) {
    SavedFrame frame;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->changed.wait(lock, [&] { return state->cut || !state->queue.empty(); });
      if (state->queue.empty()) return;  // cut, nothing left
      frame = std::move(state->queue.front());
      state->queue.pop_front();
      state->queued_bytes -= frame.pixels.size();
      state->writing = true;
      state->changed.notify_all();
    }
    if (!Write(frame)) LogNotSaved(state->player_uuid, frame, "the image could not be written");
    if (state->on_done) state->on_done();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->writing = false;
    state->changed.notify_all();
  }
}

}  // namespace qora
