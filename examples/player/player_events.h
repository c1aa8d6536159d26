// The example player's IMPEngineEventHandler. Its calls arrive on libvlc's
// threads (and on the GUI thread inside engine calls, for example the
// Stopped state during mediaStop); each one copies what it was given —
// texts and pixels are valid only during the call — and hands it to the
// window on the GUI thread with a queued call. It never calls the engine.
#ifndef QORA_EXAMPLES_PLAYER_PLAYER_EVENTS_H
#define QORA_EXAMPLES_PLAYER_PLAYER_EVENTS_H

#include <QByteArray>
#include <QImage>
#include <QMetaObject>
#include <QString>

#include <cstdint>
#include <utility>

#include "qora_sdk.h"

class PlayerWindow;

// What the window hears from its players; every member runs on the GUI
// thread, named by the player it came from.
class PlayerEventSink {
 public:
  virtual ~PlayerEventSink() = default;
  virtual void StateChanged(const QByteArray& player, int32_t state) = 0;
  virtual void FrameOnScreen(const QByteArray& player, int32_t frame_index) = 0;
  virtual void Repeated(const QByteArray& player) = 0;
  virtual void RangeFinished(const QByteArray& player, uint64_t start, uint64_t end) = 0;
  virtual void SnapshotPixels(const QByteArray& player, const QImage& picture) = 0;
  virtual void SnapshotFile(const QByteArray& player, const QString& path) = 0;
};

class PlayerEvents : public qora::IMPEngineEventHandler {
 public:
  // `context` is the QObject whose thread (the GUI thread) runs the sink's
  // members; calls still queued when it is destroyed are dropped.
  PlayerEvents(QObject* context, PlayerEventSink* sink) : context_(context), sink_(sink) {}

  void onPlayerStateChanged(const char* player, int32_t state, int32_t) override {
    Post([sink = sink_, p = QByteArray(player), state] { sink->StateChanged(p, state); });
  }
  void onCurRenderFrameIndexChanged(const char* player, int32_t frame_index,
                                    int64_t) override {
    Post([sink = sink_, p = QByteArray(player), frame_index] {
      sink->FrameOnScreen(p, frame_index);
    });
  }
  void onAutoRepeatPlay(const char* player) override {
    Post([sink = sink_, p = QByteArray(player)] { sink->Repeated(p); });
  }
  void onCustomPlayFinished(const char* player, uint64_t start, uint64_t end) override {
    Post([sink = sink_, p = QByteArray(player), start, end] {
      sink->RangeFinished(p, start, end);
    });
  }
  void onSnapshotVideoFrame(const char* player, const uint8_t* pixels, int32_t width,
                            int32_t height, int32_t format) override {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    // The buffer is the library's: copy it before returning.
    QImage picture = QImage(pixels, width, height, static_cast<QImage::Format>(format)).copy();
    Post([sink = sink_, p = QByteArray(player), picture = std::move(picture)] {
      sink->SnapshotPixels(p, picture);
    });
  }
  void onSnapshotTaken(const char* player, const char* path, int32_t) override {
    Post([sink = sink_, p = QByteArray(player), f = QString::fromUtf8(path)] {
      sink->SnapshotFile(p, f);
    });
  }

 private:
  template <typename F>
  void Post(F&& call) {
    QMetaObject::invokeMethod(context_, std::forward<F>(call), Qt::QueuedConnection);
  }

  QObject* context_;
  PlayerEventSink* sink_;
};

#endif  // QORA_EXAMPLES_PLAYER_PLAYER_EVENTS_H
