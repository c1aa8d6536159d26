/*
 * Builds a Qt window around one engine player at a time and keeps its controls and status line in
 * step with that player. Buttons, keys and a 100 ms timer lead to engine calls that name the
 * player by uuid_, and Ready() holds the playback controls back until an open has succeeded.
 * Answers return two ways: Poll reads position, duration and frame numbers, while the
 * PlayerEventSink overrides take queued reports and drop those that carry another player's name.
 * Those reports depend on StartLogging, the one place here that initialises the engine and hands
 * it events_. UpdateStatus joins both kinds of state into one line of text.
 */
#include "player_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include <cstdio>

namespace {

QString StateName(int32_t state) {
  static const char* const kNames[] = {"idle",    "opening", "buffering", "playing",
                                       "paused",  "stopped", "ended",     "error"};
  // state_ is -1 from StartNewPlayer until the first report, so a negative value reads as no
  // media. Values past the table still show as a number, for example "state 8".
  if (state < 0) return "no media";
  return state < 8 ? kNames[state] : QString("state %1").arg(state);
}

// Minutes are not folded into hours: 83045 ms gives 1:23.045, and one hour gives 60:00.000.
QString Clock(uint64_t ms) {
  return QString("%1:%2.%3")
      .arg(ms / 60000)
      .arg(ms / 1000 % 60, 2, 10, QChar('0'))
      .arg(ms % 1000, 3, 10, QChar('0'));
}

QPushButton* Button(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAutoDefault(false);
  return button;
}

// An OpenParam that just plays: no start position, no capture.
qora::OpenParam PlainOpen() {
  qora::OpenParam param{};
  param.valid = false;
  return param;
}

}  // namespace

// events_ takes this window twice, as the context whose thread runs the calls and as the sink that
// receives them. BuildControls must run before the timer and UpdateStatus, which use video_, seek_
// and status_ without a null check.
PlayerWindow::PlayerWindow(const PlayerOptions& options)
    : options_(options), events_(this, this), engine_(createQORAEngine()) {
  setWindowTitle("qora player");
  BuildControls();
  poll_ = new QTimer(this);
  poll_->setInterval(100);
  connect(poll_, &QTimer::timeout, this, [this] { Poll(); });
  poll_->start();
  UpdateStatus();
}

// The body runs before the members and child widgets are destroyed, so events_ and the canvas
// video_ still exist while the engine shuts down. Calls already queued for this window are dropped
// with it.
PlayerWindow::~PlayerWindow() {
  // Destroying the engine stops its players: no handler call comes after.
  destroyQORAEngine(&engine_);
}

QString PlayerWindow::StartLogging() {
  const QString log_dir =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
      "/qora-player/";
  // The library creates the log folder, not its parents.
  QDir().mkpath(log_dir);
  // config holds bare pointers, so the UTF-8 bytes need a named owner that lives until initialize
  // returns; a temporary would be gone before the call.
  const QByteArray log_dir_bytes = log_dir.toUtf8();
  qora::EngineConfig config{};
  config.app_id = "qora-player";
  config.event_handler = &events_;
  config.log_folder = "qora_sdk_logs";
  config.config_dir = "";
  config.log_dir = log_dir_bytes.constData();
  config.log_level = 3;
  engine_->initialize(&config);
  // The path is put together here, not asked of the engine, so its folder part has to stay the
  // same as config.log_folder.
  return log_dir + "qora_sdk_logs/qora_sdk_" +
         QDate::currentDate().toString("yyyyMMdd") + ".log";
}

void PlayerWindow::BuildControls() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  // The canvas: a native child window libvlc draws into. Qt only paints its
  // black background; libvlc's output is a child window of it.
  video_ = new QWidget(central);
  video_->setAttribute(Qt::WA_NativeWindow);
  // Without this, giving video_ a native window would make its parent widgets native too.
  video_->setAttribute(Qt::WA_DontCreateNativeAncestors);
  video_->setAutoFillBackground(true);
  QPalette black = video_->palette();
  black.setColor(QPalette::Window, Qt::black);
  video_->setPalette(black);
  video_->setMinimumSize(320, 180);
  video_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(video_, 1);

  auto* seek_row = new QHBoxLayout;
  seek_ = new QSlider(Qt::Horizontal, central);
  seek_->setRange(0, 1000);
  time_ = new QLabel(central);
  seek_row->addWidget(seek_, 1);
  seek_row->addWidget(time_);
  layout->addLayout(seek_row);
  // sliderMoved fires only when the user drags the handle, not on setValue, so the updates from
  // Poll do not come back as seeks. The engine gets a fraction: slider value 250 is sent as 0.25.
  connect(seek_, &QSlider::sliderMoved, this, [this](int value) {
    if (Ready()) engine_->mediaSetPositionPercentage(Uuid(), value / 1000.0f);
  });

  // Rows of controls, the first two beside the snapshot thumbnail.
  auto* top = new QHBoxLayout;
  auto* top_rows = new QVBoxLayout;
  top->addLayout(top_rows, 1);
  layout->addLayout(top);
  QVBoxLayout* rows = top_rows;
  // Captures rows by reference: each call adds its line to whichever layout rows points to at that
  // moment.
  auto row = [&](std::initializer_list<QWidget*> widgets) {
    auto* line = new QHBoxLayout;
    for (QWidget* widget : widgets) line->addWidget(widget);
    line->addStretch(1);
    rows->addLayout(line);
  };

  auto* open_file = Button("Open file...", central);
  auto* open_location = Button("Open location...", central);
  auto* play = Button("Play", central);
  auto* pause = Button("Pause", central);
  auto* previous = Button("Previous frame", central);
  auto* next = Button("Next frame", central);
  row({open_file, open_location, play, pause, previous, next});
  connect(open_file, &QPushButton::clicked, this, [this] { OpenFileWithDialog(); });
  connect(open_location, &QPushButton::clicked, this, [this] { AskForLocation(); });
  connect(play, &QPushButton::clicked, this, [this] {
    if (Ready()) engine_->mediaPlay(Uuid());
  });
  connect(pause, &QPushButton::clicked, this, [this] {
    if (Ready()) engine_->mediaPause(Uuid(), -1, false);
  });
  connect(previous, &QPushButton::clicked, this, [this] { StepBack(); });
  connect(next, &QPushButton::clicked, this, [this] { StepForward(); });
  BindKeys();

  frame_box_ = new QSpinBox(central);
  frame_box_->setRange(1, 9999999);
  frame_box_->setPrefix("frame ");
  auto* go = Button("Go", central);
  // The media loop box and its button are made here but laid out in the last row, beside the audio
  // controls.
  media_loops_ = new QSpinBox(central);
  media_loops_->setRange(1, 999);
  media_loops_->setPrefix("media x");
  auto* set_loops = Button("Set loops", central);
  auto* snapshot = Button("Snapshot", central);
  auto* snapshot_file = Button("Snapshot to file...", central);
  row({frame_box_, go, snapshot, snapshot_file});
  // From here on rows go straight into the main layout, below the thumbnail and over the full
  // width.
  rows = layout;
  connect(go, &QPushButton::clicked, this, [this] {
    if (Ready()) engine_->mediaSetFrameIndex(Uuid(), frame_box_->value());
  });
  connect(set_loops, &QPushButton::clicked, this, [this] {
    if (Ready()) engine_->mediaSetLoopCount(Uuid(), media_loops_->value());
  });

  range_a_ = new QSpinBox(central);
  range_b_ = new QSpinBox(central);
  for (QSpinBox* box : {range_a_, range_b_}) {
    box->setRange(0, 99999999);
    box->setSuffix(" ms");
  }
  range_a_->setPrefix("A ");
  range_b_->setPrefix("B ");
  auto* set_a = Button("Set A", central);
  auto* set_b = Button("Set B", central);
  range_loops_ = new QSpinBox(central);
  range_loops_->setRange(1, 999);
  range_loops_->setPrefix("x");
  auto* play_range = Button("Play A-B", central);
  row({range_a_, set_a, range_b_, set_b, range_loops_, play_range});
  connect(set_a, &QPushButton::clicked, this, [this] { SetRangeEnd(range_a_); });
  connect(set_b, &QPushButton::clicked, this, [this] { SetRangeEnd(range_b_); });
  connect(play_range, &QPushButton::clicked, this, [this] { PlayRange(); });

  volume_ = new QSlider(Qt::Horizontal, central);
  volume_->setRange(0, 100);
  // The start values of volume and rate are set before their signals are connected, so setting
  // them makes no engine call.
  volume_->setValue(100);
  volume_->setMaximumWidth(100);
  volume_->setToolTip("Volume");
  mute_ = new QCheckBox("Mute", central);
  rate_ = new QComboBox(central);
  for (const char* rate : {"0.25", "0.5", "1", "1.5", "2"}) rate_->addItem(QString(rate) + "x");
  rate_->setCurrentIndex(2);
  row({media_loops_, set_loops, new QLabel("Volume", central), volume_, mute_, rate_});
  connect(volume_, &QSlider::valueChanged, this, [this](int value) {
    if (Ready()) engine_->mediaSetVolume(Uuid(), value);
  });
  connect(mute_, &QCheckBox::toggled, this, [this](bool on) {
    if (Ready()) engine_->mediaMute(Uuid(), on);
  });
  connect(rate_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
    // The items end in "x", which chopped(1) removes: "0.25x" becomes 0.25. An item added without
    // the suffix would lose its last digit.
    if (Ready()) engine_->mediaSetRate(Uuid(), rate_->currentText().chopped(1).toFloat());
  });
  connect(snapshot, &QPushButton::clicked, this, [this] { TakeSnapshot(false); });
  connect(snapshot_file, &QPushButton::clicked, this, [this] { TakeSnapshot(true); });

  thumbnail_ = new QLabel("snapshot", central);
  thumbnail_->setFixedSize(96, 72);
  thumbnail_->setFrameShape(QFrame::Box);
  thumbnail_->setAlignment(Qt::AlignCenter);
  top->addWidget(thumbnail_, 0, Qt::AlignTop);

  setCentralWidget(central);
  status_ = new QLabel(this);
  // A long status must not widen the window.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusBar()->addWidget(status_, 1);
}

void PlayerWindow::BindKeys() {
  // The keys of frame-accurate players. Application-wide, so that they work
  // whichever control has the focus; a spin box being edited keeps its own
  // arrows, Home and End.
  const auto bind = [this](int key, void (PlayerWindow::*action)()) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::ApplicationShortcut);
    connect(shortcut, &QShortcut::activated, this, action);
  };
  bind(Qt::Key_Space, &PlayerWindow::PlayOrPause);
  bind(Qt::Key_Right, &PlayerWindow::StepForward);
  bind(Qt::Key_Left, &PlayerWindow::StepBack);
  bind(Qt::Key_Home, &PlayerWindow::GoToFirstFrame);
  bind(Qt::Key_End, &PlayerWindow::GoToLastFrame);
}

// state_ is the last state that came through the queue, so it can trail the engine by a moment.
// The aimed frame is forgotten because playing on leaves the stepped position behind.
void PlayerWindow::PlayOrPause() {
  if (!Ready()) return;
  aimed_frame_ = 0;
  if (state_ == qora::kStatePlaying)
    engine_->mediaPause(Uuid(), -1, false);
  else
    engine_->mediaPlay(Uuid());
}

// A held arrow key repeats faster than large pictures can be shown: the
// engine queues steps, forward and back, but a queue that outlasts the key
// would walk on after it is let go. So one step either way may wait behind
// the one under way, each from the frame the one before it aims at: every
// frame is shown, and the walk stops with the key.
void PlayerWindow::StepForward() {
  if (!Ready()) return;
  if (state_ == qora::kStatePlaying) {
    aimed_frame_ = 0;  // the step pauses; the frame it shows is not known
  } else {
    // The larger value wins, so an aim left by a step back, which lies below the frame on screen,
    // is ignored here.
    const int32_t from = std::max(aimed_frame_, frame_on_screen_);
    // With frame 10 on screen, the first press aims at 11 and the second at 12; a third finds 12 -
    // 10 = 2 and is dropped. Once frame 11 is reported the difference is 1 and the next press
    // passes again.
    if (from - frame_on_screen_ >= 2) return;
    aimed_frame_ = from + 1;
  }
  engine_->mediaPlayNextFrame(Uuid());
}

void PlayerWindow::StepBack() {
  if (!Ready()) return;
  // From the frame the engine last reported on screen, or the one a step
  // back under way aims at; the player pauses there first if it plays.
  int32_t current = frame_on_screen_;
  // No frame has been reported yet for this player, so the engine is asked directly. If current is
  // still 0 afterwards, the check on from below ends the step.
  if (current <= 0) engine_->mediaGetCurRenderFrameIndex(Uuid(), &current);
  const int32_t from = aimed_frame_ > 0 && aimed_frame_ < current ? aimed_frame_ : current;
  // The mirror of StepForward: from frame 10 two presses aim at 9 and 8, and a third is dropped
  // until a report moves the current frame. Frames count from 1, so there is nothing before frame
  // 1 to show.
  if (current - from >= 2 || from <= 1) return;
  ShowFrame(from - 1);
  // Must follow ShowFrame, which clears aimed_frame_; set earlier, the aim would be lost and the
  // next press would start again from the frame on screen.
  aimed_frame_ = from - 1;
}

void PlayerWindow::GoToFirstFrame() {
  if (Ready()) ShowFrame(1);
}

void PlayerWindow::GoToLastFrame() {
  if (!Ready()) return;
  int32_t count = 0;
  // Frames count from 1, so the count is also the index of the last frame. A failed call or a
  // count of zero leaves the picture where it is.
  if (engine_->mediaGetFrameCount(Uuid(), &count) == qora::kOk && count > 0) ShowFrame(count);
}

void PlayerWindow::ShowFrame(int32_t frame_index) {
  // A jump to a given frame ends any walk by arrow keys; StepBack sets its own aim again after
  // this call.
  aimed_frame_ = 0;
  if (state_ == qora::kStatePlaying)
    engine_->mediaPause(Uuid(), frame_index, false);
  else
    engine_->mediaSetFrameIndex(Uuid(), frame_index);
}

// The stop comes first, while Uuid() still names the old player. Its Stopped report, and others
// still queued, then arrive under a name that no longer equals uuid_ and are dropped. The serial
// grows with each attempt, even one that fails to open, so names are not reused within a window.
void PlayerWindow::StartNewPlayer() {
  if (open_) engine_->mediaStop(Uuid());
  open_ = false;
  uuid_ = "player-" + QByteArray::number(++player_serial_);
  state_ = -1;
  frame_index_ = frame_count_ = frame_on_screen_ = aimed_frame_ = 0;
  repeats_ = ranges_finished_ = 0;
}

void PlayerWindow::OpenLocation(const QString& location) {
  StartNewPlayer();
  const QByteArray url = location.toUtf8();
  const qora::VideoCanvas canvas{0, static_cast<qora::NativeWindow>(video_->winId())};
  const qora::OpenParam param = PlainOpen();
  // Reports queued during the open already carry the new name, since StartNewPlayer has set uuid_;
  // the flag only keeps Ready() false until the call is over.
  in_engine_call_ = true;
  const qora::ErrorCode result =
      engine_->openMediaURLWithCanvas(Uuid(), url.constData(), &canvas, qora::kOpenPlay, &param);
  in_engine_call_ = false;
  open_ = result == qora::kOk;
  // An existing file is noted by its bare name, anything else, such as a stream location, in full.
  const QString name = QFileInfo(location).exists() ? QFileInfo(location).fileName() : location;
  Note(open_ ? "opened " + name : "cannot open " + name);
}

void PlayerWindow::OpenFileWithDialog() {
  // The dialog's event loop could deliver another request to open a file while the first call is
  // still running.
  if (in_engine_call_) return;
  // The current player is stopped before the dialog appears, so cancelling leaves the window
  // without media.
  StartNewPlayer();
  const qora::VideoCanvas canvas{0, static_cast<qora::NativeWindow>(video_->winId())};
  // The library shows its "Load a file" dialog inside this call; the dialog
  // runs an event loop, so queued handler calls and timers go on meanwhile,
  // but nothing may call the engine until it returns.
  in_engine_call_ = true;
  const qora::ErrorCode result =
      engine_->openMediaFileWithCanvas(Uuid(), &canvas, qora::kOpenPlay, PlainOpen());
  in_engine_call_ = false;
  open_ = result == qora::kOk;
  Note(open_ ? QString("opened a file") : QString("no file opened"));
}

void PlayerWindow::AskForLocation() {
  bool ok = false;
  const QString location = QInputDialog::getText(
      this, "Open location", "Path or location (file, http://, rtsp://...):",
      QLineEdit::Normal, QString(), &ok);
  // Unlike the file dialog, this one leaves the current player running: it is replaced only once a
  // location that is not blank has been confirmed.
  if (ok && !location.trimmed().isEmpty()) OpenLocation(location.trimmed());
}

// Runs on the timer, and also while a dialog spins its own event loop. The video area is handled
// before the Ready() check because it does not depend on open media.
void PlayerWindow::Poll() {
  if (options_.print_status) {
    const QRect area(video_->mapToGlobal(QPoint(0, 0)), video_->size());
    if (area != last_video_area_ && video_->isVisible()) {
      last_video_area_ = area;
      std::fprintf(options_.out, "video-area %d %d %d %d\n", area.x(), area.y(), area.width(),
                   area.height());
      // Flushed at once so that a program reading the output through a pipe sees the line when it
      // happens, not when the buffer fills.
      std::fflush(options_.out);
    }
  }
  if (!Ready()) return;
  uint64_t position = 0, duration = 0;
  engine_->mediaGetPosition(Uuid(), &position);
  engine_->mediaGetDuration(Uuid(), &duration);
  engine_->mediaGetFrameIndex(Uuid(), &frame_index_);
  engine_->mediaGetFrameCount(Uuid(), &frame_count_);
  // Leaves the handle alone while the user holds it, and avoids dividing by a duration of zero. At
  // 30000 of 120000 ms the slider goes to 250 of 1000.
  if (!seek_->isSliderDown() && duration > 0)
    seek_->setValue(static_cast<int>(position * 1000 / duration));
  const QString time = Clock(position) + " / " + Clock(duration);
  time_->setText(time);
  // Printed only when the text changes, so a paused player does not repeat the same line ten times
  // a second.
  if (options_.print_status && time != last_time_) {
    last_time_ = time;
    std::fprintf(options_.out, "time %s\n", time.toLocal8Bit().constData());
    std::fflush(options_.out);
  }
  UpdateStatus();
}

// Asks for the position afresh, as the one shown may be up to a poll interval old. The spin box
// limits the value to its own range, at most 99999999 ms.
void PlayerWindow::SetRangeEnd(QSpinBox* box) {
  if (!Ready()) return;
  uint64_t position = 0;
  engine_->mediaGetPosition(Uuid(), &position);
  box->setValue(static_cast<int>(position));
}

void PlayerWindow::PlayRange() {
  if (!Ready()) return;
  qora::PlayParam range{};
  range.valid = true;
  range.start_position = static_cast<uint64_t>(range_a_->value());
  range.end_position = static_cast<uint64_t>(range_b_->value());
  // Equal ends are refused as well, as the range would be empty. The check comes before any engine
  // call, so a refused range changes neither the loop count nor the playback.
  if (range.end_position <= range.start_position) {
    Note("B must come after A");
    return;
  }
  // The loop count is shared by the range and the whole media.
  engine_->mediaSetLoopCount(Uuid(), range_loops_->value());
  engine_->mediaPlayWithCustomPolicy(Uuid(), qora::kPlayRangeLoop, &range);
  Note(QString("playing %1 to %2, %3 times")
           .arg(Clock(range.start_position), Clock(range.end_position))
           .arg(range_loops_->value()));
}

void PlayerWindow::TakeSnapshot(bool to_file) {
  if (!Ready()) return;
  QString path;
  if (to_file) {
    path = QFileDialog::getSaveFileName(this, "Snapshot to file",
                                        QDir::home().filePath("snapshot.png"),
                                        "Images (*.png *.jpg *.bmp)");
    // The save dialog runs an event loop, so the player's state may have changed since the first
    // check; an empty path means the user cancelled.
    if (path.isEmpty() || !Ready()) return;
  } else {
    // The process id keeps two running players from writing the same temporary file; later
    // thumbnail snapshots of one process reuse the path.
    path = QDir::temp().filePath(QString("qora-player-snapshot-%1.png")
                                     .arg(QCoreApplication::applicationPid()));
  }
  const QByteArray file = path.toUtf8();
  // Synchronous: the pixels come to onSnapshotVideoFrame (the
  // thumbnail); asynchronous: onSnapshotTaken announces the file.
  const qora::ErrorCode result =
      engine_->mediaTakeSnapshot(Uuid(), file.constData(), !to_file, 0, 0, 0);
  // Only a failure is noted here. Success is noted later by SnapshotPixels or SnapshotFile, when
  // the result arrives.
  if (result != qora::kOk) Note("snapshot failed");
}

void PlayerWindow::StateChanged(const QByteArray& player, int32_t state) {
  if (player != uuid_) return;  // a call queued before the player was replaced
  // libvlc reports Buffering again and again while it plays, and after a
  // pause; for a person the player is still playing, or paused, then.
  if (state == qora::kStateBuffering &&
      (state_ == qora::kStatePlaying || state_ == qora::kStatePaused))
    return;
  state_ = state;
  UpdateStatus();
}

void PlayerWindow::FrameOnScreen(const QByteArray& player, int32_t frame_index) {
  if (player != uuid_) return;
  // This report also lets a held arrow key go on: it brings the frame on screen closer to
  // aimed_frame_, so the next step is no longer dropped.
  frame_on_screen_ = frame_index;
  UpdateStatus();
}

void PlayerWindow::Repeated(const QByteArray& player) {
  if (player != uuid_) return;
  ++repeats_;
  UpdateStatus();
}

void PlayerWindow::RangeFinished(const QByteArray& player, uint64_t start, uint64_t end) {
  if (player != uuid_) return;
  ++ranges_finished_;
  Note(QString("range %1 to %2 finished").arg(Clock(start), Clock(end)));
}

void PlayerWindow::SnapshotPixels(const QByteArray& player, const QImage& picture) {
  if (player != uuid_) return;
  // Fits the picture inside the label without distortion: 1920x1080 becomes 96x54 in the 96x72
  // box. The note gives the size of the full picture.
  thumbnail_->setPixmap(QPixmap::fromImage(
      picture.scaled(thumbnail_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  Note(QString("snapshot %1x%2").arg(picture.width()).arg(picture.height()));
}

void PlayerWindow::SnapshotFile(const QByteArray& player, const QString& path) {
  if (player != uuid_) return;
  Note("snapshot saved to " + path);
}

// A note stays in the status line until another replaces it; starting a new player does not clear
// it.
void PlayerWindow::Note(const QString& note) {
  note_ = note;
  UpdateStatus();
}

void PlayerWindow::UpdateStatus() {
  QString text = StateName(state_);
  if (open_) {
    // The first number is polled from the engine, the "on screen" one is pushed by the handler, so
    // the two can differ for a moment. A dash stands for no frame reported yet.
    text += QString(" | frame %1 of %2").arg(frame_index_).arg(frame_count_);
    text += " | on screen " +
            (frame_on_screen_ > 0 ? QString::number(frame_on_screen_) : QString("-"));
    text += QString(" | repeats %1 | ranges finished %2").arg(repeats_).arg(ranges_finished_);
  }
  if (!note_.isEmpty()) text += " | " + note_;
  // Poll calls this ten times a second while a player is open. Stopping at an unchanged text
  // avoids needless repaints and keeps the echoed output to one line per change.
  if (text == last_status_) return;
  last_status_ = text;
  status_->setText(text);
  if (options_.print_status) {
    std::fprintf(options_.out, "status %s\n", text.toLocal8Bit().constData());
    std::fflush(options_.out);
  }
}
