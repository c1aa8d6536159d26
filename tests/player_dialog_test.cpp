// The "Load a file" dialog of openMediaFileWithCanvas, answered the way a
// user would, under a private Xvfb server. The dialog is Qt's own
// QFileDialog, shown modally by getOpenFileName with a nested event loop on
// this (the test's main) thread while openMediaFileWithCanvas waits; a
// DialogDriver, polled by QTimer::singleShot from inside that loop, finds it
// among the top-level widgets and picks a file or cancels, and gives up
// (cancelling whatever dialog is open) after a bound, so no test can hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "qora_sdk.h"
#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"
#include "support/watchdog.h"
#include "support/window_playback.h"
#include "support/xvfb.h"

using namespace qora;
using namespace qora_test;
using namespace std::chrono_literals;

namespace {

constexpr char kPlayer[] = "dialog-player";

// Answers the next file dialog. Lives on the main thread; its timers only
// fire while an event loop runs there, which is the dialog's own loop.
class DialogDriver : public QObject {
 public:
  // An empty path cancels the dialog; any other is chosen in it.
  explicit DialogDriver(std::string choose) : choose_(std::move(choose)) {
    deadline_.start();
    QTimer::singleShot(kPollMs, this, [this] { Poll(); });
  }

  int dialogs_seen() const { return dialogs_seen_; }
  bool gave_up() const { return gave_up_; }
  const QString& title() const { return title_; }
  QFileDialog::FileMode file_mode() const { return file_mode_; }
  // Whether the dialog was gone once answered.
  bool closed() const { return closed_; }

 private:
  static constexpr int kPollMs = 20;
  static constexpr int kBoundMs = 20000;

  static QFileDialog* OpenDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
  }

  void Poll() {
    QFileDialog* dialog = OpenDialog();
    if (dialog && !answered_) {
      ++dialogs_seen_;
      answered_ = true;
      title_ = dialog->windowTitle();
      file_mode_ = dialog->fileMode();
      // Answered from a timer of its own: an answer the dialog refuses opens
      // a message box with a loop of its own, and the polling must go on
      // inside it.
      QPointer<QFileDialog> target(dialog);
      QTimer::singleShot(0, this, [this, target] { Answer(target); });
    } else if (dialog && deadline_.elapsed() > kBoundMs) {
      // Answered but still open (the choice was refused, perhaps with a
      // message box on top): end every dialog's wait.
      gave_up_ = true;
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* open = qobject_cast<QDialog*>(widget);
        if (open && open->isVisible()) open->reject();
      }
      return;
    }
    if (!dialog && deadline_.elapsed() > kBoundMs) {
      if (!answered_) gave_up_ = true;
      return;
    }
    QTimer::singleShot(kPollMs, this, [this] { Poll(); });
  }

  void Answer(QPointer<QFileDialog> dialog) {
    if (!dialog) return;
    if (choose_.empty()) {
      dialog->reject();
    } else {
      // As a user would: the path typed into the file name field, then
      // Open. (selectFile alone leaves the field as it is while it has the
      // keyboard focus, which it has once the dialog is active.)
      const QString path = QString::fromStdString(choose_);
      dialog->selectFile(path);
      if (auto* name_field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name_field->setText(path);
      // QFileDialog's accept (it checks the choice) is reached through
      // QDialog's public slot.
      static_cast<QDialog*>(dialog.data())->accept();
    }
    closed_ = !dialog || !dialog->isVisible();
  }

  std::string choose_;
  QElapsedTimer deadline_;
  bool answered_ = false;
  int dialogs_seen_ = 0;
  bool gave_up_ = false;
  bool closed_ = false;
  QString title_;
  QFileDialog::FileMode file_mode_ = QFileDialog::AnyFile;
};

using PlayerDialog = WindowPlaybackTest;

TEST_F(PlayerDialog, ChosenFileOpensAndPlaysInTheWindow) {
  const std::string clip = BarsMp4(3);
  const VideoCanvas canvas = Canvas();
  DialogDriver driver(QFileInfo(QString::fromStdString(clip)).absoluteFilePath().toStdString());
  const ErrorCode opened =
      engine_->openMediaFileWithCanvas(kPlayer, &canvas, kOpenPlay, OpenParam{});
  ASSERT_EQ(1, driver.dialogs_seen()) << "gave up: " << driver.gave_up();
  EXPECT_FALSE(driver.gave_up()) << "the dialog refused " << clip;
  EXPECT_TRUE(driver.closed());
  EXPECT_EQ(QStringLiteral("Load a file"), driver.title());
  EXPECT_EQ(QFileDialog::ExistingFile, driver.file_mode());
  ASSERT_EQ(kOk, opened);

  int32_t state = -1;
  EXPECT_EQ(kOk, engine_->mediaGetState(kPlayer, &state)) << "the player is registered";
  std::vector<int> seen;
  const int first = WaitForFrameOnScreen(*window_, [](int) { return true; }, 20s, &seen);
  ASSERT_GE(first, 0) << "the window never showed a bars frame: " << DescribeFrames(seen);
  const int later =
      WaitForFrameOnScreen(*window_, [&](int frame) { return frame > first; }, 10s, &seen);
  EXPECT_GT(later, first) << DescribeFrames(seen);
  EXPECT_TRUE(handler_.WaitForState(kStatePlaying));
  uint64_t duration = 0;
  EXPECT_EQ(kOk, engine_->mediaGetDuration(kPlayer, &duration));
  EXPECT_EQ(3000u, duration);
}

// Cancelled: kPlayerNotFound, nothing registered, and the player that was
// made for the dialog told the host nothing.
TEST_F(PlayerDialog, CancelledDialogRegistersNoPlayer) {
  const VideoCanvas canvas = Canvas();
  DialogDriver driver("");
  EXPECT_EQ(kPlayerNotFound,
            engine_->openMediaFileWithCanvas(kPlayer, &canvas, kOpenPlay, OpenParam{}));
  EXPECT_EQ(1, driver.dialogs_seen());
  EXPECT_FALSE(driver.gave_up());
  EXPECT_TRUE(driver.closed());
  int32_t state = -1;
  EXPECT_EQ(kPlayerNotFound, engine_->mediaGetState(kPlayer, &state));
  EXPECT_TRUE(handler_.Calls().empty());
}

// Refused before any dialog: an empty or null player_uuid.
TEST_F(PlayerDialog, EmptyPlayerUuidShowsNoDialog) {
  const VideoCanvas canvas = Canvas();
  DialogDriver driver("");
  EXPECT_EQ(kInvalidParam, engine_->openMediaFileWithCanvas("", &canvas, kOpenPlay, OpenParam{}));
  EXPECT_EQ(kInvalidParam,
            engine_->openMediaFileWithCanvas(nullptr, &canvas, kOpenPlay, OpenParam{}));
  EXPECT_EQ(0, driver.dialogs_seen());
}

// Off the QApplication's thread no dialog is shown, whoever asks: Qt's
// widgets belong to that thread. The open is refused (kPlayerNotFound, one
// critical line), no dialog comes up and nothing is registered; the player
// whose handler asked plays on.
enum class Asker { kHostThread, kHandler };

struct OffThreadCase {
  const char* name;
  Asker asker;
};

const OffThreadCase kOffThreadCases[] = {
    {"AnotherHostThread", Asker::kHostThread},
    {"InsideAHandler", Asker::kHandler},
};

// Asks for the dialog from inside the first Playing it is told of, on the
// player's thread, and hands the answer over.
class AskingHandler : public RecordingHandler {
 public:
  AskingHandler(Watchdog& watchdog, std::promise<ErrorCode>& answer)
      : watchdog_(watchdog), answer_(answer) {}
  IMPEngine* engine = nullptr;

  void onPlayerStateChanged(const char* player_uuid, int32_t state, int32_t extra) override {
    RecordingHandler::onPlayerStateChanged(player_uuid, state, extra);
    if (state != kStatePlaying || asked_.exchange(true)) return;
    const Watchdog::Scope inside(watchdog_, 1, "openMediaFileWithCanvas in a handler");
    answer_.set_value(engine->openMediaFileWithCanvas("q", nullptr, kOpenPlay, OpenParam{}));
  }

 private:
  Watchdog& watchdog_;
  std::promise<ErrorCode>& answer_;
  std::atomic<bool> asked_{false};
};

class OffTheApplicationThread : public PlayerDialog,
                                public ::testing::WithParamInterface<OffThreadCase> {};

TEST_P(OffTheApplicationThread, ShowsNoDialogAndRegistersNothing) {
  Watchdog watchdog(2, 20s, GetParam().name);
  std::promise<ErrorCode> answer;
  AskingHandler handler(watchdog, answer);
  EnginePtr engine = MakeEngine(&handler);
  handler.engine = engine.get();
  LogCapture log;

  std::thread host;
  if (GetParam().asker == Asker::kHostThread) {
    host = std::thread([&] {
      const Watchdog::Scope inside(watchdog, 0, "openMediaFileWithCanvas on a host thread");
      answer.set_value(engine->openMediaFileWithCanvas("q", nullptr, kOpenPlay, OpenParam{}));
    });
  } else {
    const VideoCanvas canvas = Canvas();
    const OpenParam param{};
    ASSERT_EQ(kOk, engine->openMediaURLWithCanvas("p", BarsMp4(3).c_str(), &canvas, kOpenPlay,
                                                  &param));
  }
  std::future<ErrorCode> answered = answer.get_future();
  ASSERT_EQ(std::future_status::ready, answered.wait_for(20s));
  EXPECT_EQ(kPlayerNotFound, answered.get());
  if (host.joinable()) host.join();

  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_EQ(nullptr, qobject_cast<QFileDialog*>(widget)) << "a dialog was made";
  int refusals = 0;
  for (const CapturedMessage& message : log.Messages())
    if (message.type == QtCriticalMsg &&
        message.text.rfind("IMediaPlayer::OpenFile: not on the QApplication's thread", 0) == 0)
      ++refusals;
  EXPECT_EQ(1, refusals);
  int32_t state = -1;
  EXPECT_EQ(kPlayerNotFound, engine->mediaGetState("q", &state));
  if (GetParam().asker == Asker::kHandler) {
    EXPECT_EQ(kOk, engine->mediaGetState("p", &state));
    const size_t seen = handler.Count(HandlerCall::kPositionChanged);
    EXPECT_TRUE(handler.WaitForCount(HandlerCall::kPositionChanged, seen + 1)) << "p plays on";
  }
}

INSTANTIATE_TEST_SUITE_P(Askers, OffTheApplicationThread, ::testing::ValuesIn(kOffThreadCases),
                         [](const ::testing::TestParamInfo<OffThreadCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
