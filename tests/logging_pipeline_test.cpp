// The log pipeline with real files: the layout of a line, what reaches the
// daily file in queued and in direct mode, and what happens when the folder
// is missing or cannot be made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "logging/log.h"
#include "logging/log_pipeline.h"
#include "logging/log_settings.h"
#include "platform/platform.h"
#include "support/log_files.h"

using namespace qora;
using qora_test::ReadLogBytes;
using qora_test::ReadLogLines;
using qora_test::ReadLogMessages;
using qora_test::TodayLogFileName;
using qora_test::WaitForLogMessage;

namespace {

const QString kBannerRule(51, QLatin1Char('='));

// Logs go to <temporary dir>/logs at the given level.
class LogPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    LogSettings& settings = LogSettings::Instance();
    settings.SetLogDir(dir_.path());
    settings.SetLogFolder(QStringLiteral("logs"));
    settings.SetLevel(6);
  }

  QString LogFolder() const { return dir_.filePath("logs"); }

  QTemporaryDir dir_;
};

// ---------------------------------------------------------------------------
// Line layout

// A zone with a fixed offset of 5:45 and no daylight saving, so a line
// stamped in UTC instead of local time cannot pass unnoticed.
void UseLocalZoneOffsetFromUtc() {
  setenv("TZ", "QST-05:45", 1);
  tzset();
}

QDateTime StampOf(const QString& line) {
  return QDateTime::fromString(line.mid(1, 23),
                               QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"));
}

// The whole line of a message without source position, as the system's own
// messages are logged.
TEST(LogLineFormat, LineWithoutSourcePositionHasTheFixedLayout) {
  UseLocalZoneOffsetFromUtc();
  const QDateTime before = QDateTime::currentDateTime();
  const QString line = FormatLogLine(QtInfoMsg, QMessageLogContext(),
                                     QStringLiteral("[API] release called."));
  const QDateTime after = QDateTime::currentDateTime();

  const QRegularExpression layout(QStringLiteral(
      R"(^\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3})\] \[(\d+)\]:\[(\d+)\] )"
      R"(\[\]:\[0\]: \[API\] release called\.$)"));
  const QRegularExpressionMatch match = layout.match(line);
  ASSERT_TRUE(match.hasMatch()) << line.toStdString();
  EXPECT_EQ(match.captured(2).toUInt(), platform::CurrentThreadNumber());
  EXPECT_EQ(match.captured(3).toLongLong(), QCoreApplication::applicationPid());

  // Milliseconds are dropped by the layout only below the millisecond.
  const QDateTime stamp = StampOf(line);
  ASSERT_TRUE(stamp.isValid());
  EXPECT_GE(stamp.toMSecsSinceEpoch(), before.toMSecsSinceEpoch());
  EXPECT_LE(stamp.toMSecsSinceEpoch(), after.toMSecsSinceEpoch());
}

struct PositionCase {
  const char* file;
  int line;
  const char* expected;  // the position brackets and what follows
};

class LogLinePosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(LogLinePosition, ShowsTheLastPathComponentAndTheLine) {
  const PositionCase& row = GetParam();
  const QMessageLogContext context(row.file, row.line, nullptr, nullptr);
  const QString line = FormatLogLine(QtWarningMsg, context, QStringLiteral("m"));
  EXPECT_TRUE(line.endsWith(QLatin1String(row.expected))) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LogLinePosition,
    ::testing::Values(PositionCase{nullptr, 0, "] []:[0]: m"},
                      PositionCase{"", 0, "] []:[0]: m"},
                      PositionCase{"player.cpp", 7, "] [player.cpp]:[7]: m"},
                      PositionCase{"/src/player/open.cpp", 1234,
                                   "] [open.cpp]:[1234]: m"},
                      PositionCase{"../modules/codec/avcodec.c", -1,
                                   "] [avcodec.c]:[-1]: m"}));

// Thread numbers are per thread, not the number of whichever thread logged
// first.
TEST(LogLineFormat, EachThreadShowsItsOwnNumber) {
  const QRegularExpression ids(QStringLiteral(R"(^\[[^\]]*\] \[(\d+)\]:)"));
  const QString here = FormatLogLine(QtInfoMsg, QMessageLogContext(), "a");
  QString there;
  uint32_t there_number = 0;
  std::thread other([&] {
    there = FormatLogLine(QtInfoMsg, QMessageLogContext(), "b");
    there_number = platform::CurrentThreadNumber();
  });
  other.join();

  EXPECT_EQ(ids.match(here).captured(1).toUInt(),
            platform::CurrentThreadNumber());
  EXPECT_EQ(ids.match(there).captured(1).toUInt(), there_number);
  EXPECT_NE(there_number, platform::CurrentThreadNumber());
}

// The time text is kept from line to line within a second; it must still
// follow the clock into the next one.
TEST(LogLineFormat, TimeFollowsTheClockAcrossASecondBoundary) {
  UseLocalZoneOffsetFromUtc();
  const QString first = FormatLogLine(QtInfoMsg, QMessageLogContext(), "x");
  const QString first_second = first.mid(1, 19);
  bool crossed = false;
  // The loop ends once a line of the next second has been checked; the
  // bound only keeps a broken clock from hanging the test.
  for (int i = 0; i < 50000000 && !crossed; ++i) {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString line = FormatLogLine(QtInfoMsg, QMessageLogContext(), "x");
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const qint64 stamp = StampOf(line).toMSecsSinceEpoch();
    ASSERT_GE(stamp, before) << line.toStdString();
    ASSERT_LE(stamp, after) << line.toStdString();
    crossed = line.mid(1, 19) != first_second;
  }
  EXPECT_TRUE(crossed);
}

// ---------------------------------------------------------------------------
// Queued mode

TEST_F(LogPipelineTest, BannerAndQueuedLinesOfManyThreadsReachTheFile) {
  StartLogPipeline();

  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t) {
    loggers.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        QORA_LOG_INFO() << "thread" << t << "line" << i;
      }
    });
  }
  for (std::thread& logger : loggers) logger.join();

  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(WaitForLogMessage(
        LogFolder(), QStringLiteral("thread %1 line %2").arg(t).arg(kPerThread - 1)));
  }
  const QStringList messages = ReadLogMessages(LogFolder());
  // The banner was queued before the writer started: it comes first.
  ASSERT_GE(messages.size(), 4);
  EXPECT_EQ(messages.mid(0, 4),
            QStringList({kBannerRule, "[Product] QORA SDK",
                         "[Version] 1.0.0 . 100", kBannerRule}));
  EXPECT_EQ(messages.size(), 4 + kThreads * kPerThread);
  // Each thread's lines are there once each, in the order it logged them.
  for (int t = 0; t < kThreads; ++t) {
    int previous = -1;
    for (int i = 0; i < kPerThread; ++i) {
      const int at =
          messages.indexOf(QStringLiteral("thread %1 line %2").arg(t).arg(i));
      ASSERT_GT(at, previous) << "thread " << t << " line " << i;
      previous = at;
    }
  }
}

int ThreadCount() {
  return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                              .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                              .size());
}

// Every start logs its banner, but the writer thread of the first serves
// them all. (Counted from the first start on: a sanitizer starts a thread of
// its own with the process's first new thread.)
TEST_F(LogPipelineTest, RepeatedStartsShareOneWriterThread) {
  StartLogPipeline();
  const int after_first = ThreadCount();
  for (int start = 1; start < 51; ++start) StartLogPipeline();
  QORA_LOG_INFO() << "after the starts";
  ASSERT_TRUE(WaitForLogMessage(LogFolder(), "after the starts"));
  EXPECT_EQ(ThreadCount(), after_first);
  EXPECT_EQ(ReadLogMessages(LogFolder()).count("[Product] QORA SDK"), 51);
}

TEST_F(LogPipelineTest, LevelBelowInfoKeepsTheBannerOutOfTheFile) {
  LogSettings::Instance().SetLevel(0);
  StartLogPipeline();
  QORA_LOG_CRITICAL() << "first critical";
  ASSERT_TRUE(WaitForLogMessage(LogFolder(), "first critical"));
  EXPECT_EQ(ReadLogMessages(LogFolder()), QStringList({"first critical"}));
}

// ---------------------------------------------------------------------------
// Direct mode

TEST_F(LogPipelineTest, AfterDirectModeEachLineIsInTheFileWhenTheCallReturns) {
  StartLogPipeline();
  for (int i = 0; i < 20; ++i) QORA_LOG_INFO() << "queued" << i;
  SetDirectLogMode();
  EXPECT_EQ(direct_mode.load(), 1);

  // Lines from before the switch may still be with a writer thread; lines
  // from after it are written by the call itself.
  for (int i = 0; i < 30; ++i) {
    const QString text = QStringLiteral("direct %1").arg(i);
    switch (i % 3) {
      case 0: QORA_LOG_INFO() << "direct" << i; break;
      case 1: QORA_LOG_WARNING() << "direct" << i; break;
      default: QORA_LOG_CRITICAL() << "direct" << i; break;
    }
    ASSERT_EQ(ReadLogMessages(LogFolder()).count(text), 1) << i;
  }
  QORA_LOG_DEBUG() << "direct debug";
  EXPECT_EQ(ReadLogMessages(LogFolder()).count("direct debug"), 1);

  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(WaitForLogMessage(LogFolder(), QStringLiteral("queued %1").arg(i)));
  }
}

// With no writer thread running, only the switch itself can write what was
// queued before it.
TEST_F(LogPipelineTest, SwitchToDirectModeWritesWhatWasStillQueued) {
  qInstallMessageHandler(LogMessageHandler);
  QORA_LOG_INFO() << "queued one";
  QORA_LOG_WARNING() << "queued two";
  EXPECT_FALSE(QFileInfo::exists(LogFolder()));

  SetDirectLogMode();
  EXPECT_EQ(ReadLogMessages(LogFolder()), QStringList({"queued one", "queued two"}));
  SetDirectLogMode();  // a second switch writes nothing again
  QORA_LOG_INFO() << "direct";
  EXPECT_EQ(ReadLogMessages(LogFolder()),
            QStringList({"queued one", "queued two", "direct"}));
}

// The text is put in as it came: no place markers are substituted, and line
// breaks and non-ASCII text go in unchanged (as UTF-8).
TEST_F(LogPipelineTest, MessageTextIsWrittenUnchanged) {
  SetDirectLogMode();
  StartLogPipeline();
  const QString texts[] = {
      QStringLiteral("progress %1 of %2, 100% done, %L1 %n"),
      QStringLiteral("first row\nsecond row"),
      QString::fromUtf8("player uuid\xEF\xBC\x9A demo-1"),
      // Longer than a line kept on the stack, ASCII on both sides of a
      // non-ASCII letter.
      QString(700, QLatin1Char('x')) + QString::fromUtf8("\xC3\xBC") +
          QString(700, QLatin1Char('y')),
  };
  for (const QString& text : texts) QORA_LOG_INFO().noquote() << text;

  const QStringList messages = ReadLogMessages(LogFolder());
  for (const QString& text : texts) {
    EXPECT_EQ(messages.count(text), 1) << text.toStdString();
  }
  EXPECT_TRUE(ReadLogBytes(LogFolder()).contains(": player uuid\xEF\xBC\x9A demo-1\r\n"));
}

// Every line ends in CR LF; the file is appended to, never truncated.
TEST_F(LogPipelineTest, LinesAreAppendedToTodaysFileWithCrLf) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("logs"));
  QFile existing(QDir(LogFolder()).filePath(TodayLogFileName()));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("line of an earlier run\r\n");
  existing.close();

  WriteLogLines({"batch one a", "batch one b"});
  WriteLogLines({"batch two"});
  WriteLogLines({});

  EXPECT_EQ(ReadLogBytes(LogFolder()),
            QByteArray("line of an earlier run\r\n"
                       "batch one a\r\nbatch one b\r\n"
                       "batch two\r\n"));
  EXPECT_EQ(QDir(LogFolder()).entryList(QDir::Files),
            QStringList({TodayLogFileName()}));
}

// ---------------------------------------------------------------------------
// The log folder

TEST_F(LogPipelineTest, LogFolderIsCreatedAgainAfterRemoval) {
  SetDirectLogMode();
  qInstallMessageHandler(LogMessageHandler);
  QORA_LOG_INFO() << "before removal";
  ASSERT_EQ(ReadLogMessages(LogFolder()), QStringList({"before removal"}));

  ASSERT_TRUE(QDir(LogFolder()).removeRecursively());
  QORA_LOG_INFO() << "after removal";
  EXPECT_EQ(ReadLogMessages(LogFolder()), QStringList({"after removal"}));
}

TEST_F(LogPipelineTest, EmptyFolderNameWritesIntoTheLogDirectory) {
  LogSettings::Instance().SetLogFolder(QString());
  SetDirectLogMode();
  qInstallMessageHandler(LogMessageHandler);
  QORA_LOG_INFO() << "no folder";
  EXPECT_EQ(ReadLogMessages(dir_.path()), QStringList({"no folder"}));
}

// Only the last component of the folder path is ever created: with the log
// directory missing the lines are lost, silently, until it exists again.
TEST_F(LogPipelineTest, MissingLogDirectoryLosesLinesUntilItExists) {
  const QString missing = dir_.filePath("missing");
  LogSettings::Instance().SetLogDir(missing);
  SetDirectLogMode();
  StartLogPipeline();
  QORA_LOG_CRITICAL() << "lost line";
  EXPECT_FALSE(QFileInfo::exists(missing));

  ASSERT_TRUE(QDir(dir_.path()).mkdir("missing"));
  QORA_LOG_CRITICAL() << "kept line";
  EXPECT_EQ(ReadLogMessages(missing + "/logs"), QStringList({"kept line"}));
}

// A log folder that sorts below the ten newest is cleaned away at start and
// made again by the first write.
TEST_F(LogPipelineTest, CurrentFolderRemovedAtStartIsMadeAgainByTheFirstWrite) {
  QDir log_dir(dir_.path());
  for (int day = 1; day <= 10; ++day) {
    ASSERT_TRUE(log_dir.mkdir(QStringLiteral("qora_sdk_202401%1").arg(day, 2, 10, QLatin1Char('0'))));
  }
  ASSERT_TRUE(log_dir.mkdir("qora_sdk_0_current"));
  QFile old_file(log_dir.filePath("qora_sdk_0_current/old.log"));
  ASSERT_TRUE(old_file.open(QIODevice::WriteOnly));
  old_file.close();
  LogSettings::Instance().SetLogFolder("qora_sdk_0_current");

  SetDirectLogMode();
  StartLogPipeline();

  const QString folder = dir_.filePath("qora_sdk_0_current");
  EXPECT_FALSE(QFileInfo::exists(folder + "/old.log"));
  EXPECT_EQ(ReadLogMessages(folder),
            QStringList({kBannerRule, "[Product] QORA SDK",
                         "[Version] 1.0.0 . 100", kBannerRule}));
}

}  // namespace
