// The example player's window: a video area whose native X11 window (an
// HWND on Windows) is the player's canvas, a seek bar with time and frame,
// the transport, range, audio and snapshot controls, and a status line with
// what the handler reported. Keys: Space plays or pauses, Right and Left
// show the next and the previous frame, Home and End the first and the last.
//
// Threads: everything here runs on the GUI thread, the only thread that
// calls the engine. Handler calls reach it through PlayerEvents, queued.
#ifndef QORA_EXAMPLES_PLAYER_PLAYER_WINDOW_H
#define QORA_EXAMPLES_PLAYER_PLAYER_WINDOW_H

#include <QByteArray>
#include <QMainWindow>
#include <QRect>
#include <QString>

#include <cstdio>
#include <memory>

#include "player_events.h"
#include "qora_sdk.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;
class QTimer;
class QWidget;

struct PlayerOptions {
  QString media;         // opened at start when not empty
  bool print_status = false;  // echo the status line, the time and the video area
  FILE* out = stdout;          // where they are echoed
};

class PlayerWindow : public QMainWindow, private PlayerEventSink {
 public:
  explicit PlayerWindow(const PlayerOptions& options);
  ~PlayerWindow() override;

  // Turns on file logging next to the user's configuration; returns the
  // path of today's log file.
  QString StartLogging();
  // Opens a path or a location in a new player, replacing the current one.
  void OpenLocation(const QString& location);

 private:
  // PlayerEventSink, on the GUI thread.
  void StateChanged(const QByteArray& player, int32_t state) override;
  void FrameOnScreen(const QByteArray& player, int32_t frame_index) override;
  void Repeated(const QByteArray& player) override;
  void RangeFinished(const QByteArray& player, uint64_t start, uint64_t end) override;
  void SnapshotPixels(const QByteArray& player, const QImage& picture) override;
  void SnapshotFile(const QByteArray& player, const QString& path) override;

  void BuildControls();
  // Space, Right, Left, Home and End, as frame-accurate players have them.
  void BindKeys();
  void PlayOrPause();
  void StepForward();
  void StepBack();
  void GoToFirstFrame();
  void GoToLastFrame();
  // Pauses at the frame when playing, else seeks to it.
  void ShowFrame(int32_t frame_index);
  // Stops the current player, if any, and names the next one.
  void StartNewPlayer();
  void OpenFileWithDialog();
  void AskForLocation();
  void Poll();
  void SetRangeEnd(QSpinBox* box);
  void PlayRange();
  void TakeSnapshot(bool to_file);
  void Note(const QString& note);
  void UpdateStatus();
  // Whether a player is open and the engine is not inside a call (the file
  // dialog of openMediaFileWithCanvas runs an event loop inside one).
  bool Ready() const { return open_ && !in_engine_call_; }
  const char* Uuid() const { return uuid_.constData(); }

  PlayerOptions options_;
  PlayerEvents events_;
  qora::IMPEngine* engine_ = nullptr;
  int player_serial_ = 0;
  QByteArray uuid_;
  bool open_ = false;
  bool in_engine_call_ = false;

  // What the status line shows.
  int32_t state_ = -1;
  int32_t frame_index_ = 0;
  int32_t frame_count_ = 0;
  int32_t frame_on_screen_ = 0;
  // The frame the last arrow key stepped to, 0 when none is under way (see
  // StepForward).
  int32_t aimed_frame_ = 0;
  int repeats_ = 0;
  int ranges_finished_ = 0;
  QString note_;
  QString last_status_;
  QRect last_video_area_;
  QString last_time_;

  QWidget* video_ = nullptr;
  QSlider* seek_ = nullptr;
  QLabel* time_ = nullptr;
  QSpinBox* frame_box_ = nullptr;
  QSpinBox* range_a_ = nullptr;
  QSpinBox* range_b_ = nullptr;
  QSpinBox* range_loops_ = nullptr;
  QSpinBox* media_loops_ = nullptr;
  QSlider* volume_ = nullptr;
  QCheckBox* mute_ = nullptr;
  QComboBox* rate_ = nullptr;
  QLabel* thumbnail_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer* poll_ = nullptr;
};

#endif  // QORA_EXAMPLES_PLAYER_PLAYER_WINDOW_H
