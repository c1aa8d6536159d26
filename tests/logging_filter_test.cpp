// The level filter of the log handler: for every level a host may configure,
// which Qt message types reach the log file. Messages go through the handler
// itself and are written directly, so the file shows at once what passed.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "logging/log.h"
#include "logging/log_pipeline.h"
#include "logging/log_settings.h"
#include "support/log_files.h"

using namespace qora;
using qora_test::ReadLogMessages;

namespace {

// A type value outside Qt's five, as a newer Qt could deliver.
const QtMsgType kOtherType = static_cast<QtMsgType>(QtInfoMsg + 1);

struct TypeCase {
  QtMsgType type;
  const char* name;
};

const TypeCase kTypes[] = {
    {QtDebugMsg, "debug"},       {QtInfoMsg, "info"},
    {QtWarningMsg, "warning"},   {QtCriticalMsg, "critical"},
    {QtFatalMsg, "fatal"},       {kOtherType, "other"},
};

// One row per level: whether each type of kTypes is written.
struct LevelRow {
  int level;
  bool written[6];  // debug, info, warning, critical, fatal, other
};

void PrintTo(const LevelRow& row, std::ostream* out) {
  *out << "level " << row.level;
}

class LogLevelFilter : public ::testing::TestWithParam<LevelRow> {};

// Lines go directly into <dir>/logs at `level`.
void LogDirectlyInto(const QTemporaryDir& dir, int level) {
  LogSettings& settings = LogSettings::Instance();
  settings.SetLogDir(dir.path());
  settings.SetLogFolder(QStringLiteral("logs"));
  settings.SetLevel(level);
  SetDirectLogMode();
}

TEST_P(LogLevelFilter, WritesExactlyTheTypesTheLevelAllows) {
  const LevelRow& row = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  LogDirectlyInto(dir, row.level);

  const QMessageLogContext no_position;
  for (const TypeCase& type : kTypes) {
    LogMessageHandler(type.type, no_position,
                      QStringLiteral("filtered %1").arg(type.name));
  }

  const QStringList messages = ReadLogMessages(dir.filePath("logs"));
  for (size_t i = 0; i < sizeof(kTypes) / sizeof(kTypes[0]); ++i) {
    const QString message = QStringLiteral("filtered %1").arg(kTypes[i].name);
    EXPECT_EQ(messages.count(message), row.written[i] ? 1 : 0)
        << kTypes[i].name << " at level " << row.level;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllLevels, LogLevelFilter,
    ::testing::Values(
        //        debug  info   warn   crit   fatal  other
        LevelRow{-1, {false, false, false, false, false, true}},
        LevelRow{0, {false, false, false, true, false, true}},
        LevelRow{1, {false, false, false, true, true, true}},
        LevelRow{2, {false, false, true, true, true, true}},
        LevelRow{3, {false, true, true, true, true, true}},
        LevelRow{5, {false, true, true, true, true, true}},
        LevelRow{6, {true, true, true, true, true, true}},
        LevelRow{7, {false, false, false, false, false, false}},
        LevelRow{8, {false, true, true, true, true, true}},
        LevelRow{42, {false, true, true, true, true, true}}),
    [](const ::testing::TestParamInfo<LevelRow>& info) {
      const int level = info.param.level;
      return level < 0 ? "minus" + std::to_string(-level)
                       : std::to_string(level);
    });

// An item that counts how often it is put into a message.
struct CountedItem {
  int* count;
};

QDebug operator<<(QDebug debug, const CountedItem& item) {
  ++*item.count;
  return debug << "counted";
}

struct MadeRow {
  const char* name;
  bool pipeline_started;
  int level;
  QtMsgType type;
  bool made;
};

class LogMessageMaking : public ::testing::TestWithParam<MadeRow> {};

// Once the pipeline runs, a message its level drops is not made at all: its
// items are never put into a stream. Before that every message is made and
// goes to the process's own handler, whatever the level, but 7 (off), which
// holds back every message everywhere.
TEST_P(LogMessageMaking, OnlyWhatTheLevelWritesIsMade) {
  const MadeRow& row = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  LogDirectlyInto(dir, row.level);
  if (row.pipeline_started) StartLogPipeline();

  int count = 0;
  switch (row.type) {
    case QtDebugMsg: QORA_LOG_DEBUG() << CountedItem{&count}; break;
    case QtInfoMsg: QORA_LOG_INFO() << CountedItem{&count}; break;
    case QtWarningMsg: QORA_LOG_WARNING() << CountedItem{&count}; break;
    default: QORA_LOG_CRITICAL() << CountedItem{&count}; break;
  }
  EXPECT_EQ(count, row.made ? 1 : 0);
  if (row.pipeline_started) {
    EXPECT_EQ(ReadLogMessages(dir.filePath("logs")).count("counted"), row.made ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LogMessageMaking,
    ::testing::Values(MadeRow{"DebugAtInfo", true, 3, QtDebugMsg, false},
                      MadeRow{"InfoAtInfo", true, 3, QtInfoMsg, true},
                      MadeRow{"WarningAtCritical", true, 0, QtWarningMsg, false},
                      MadeRow{"CriticalAtOff", true, 7, QtCriticalMsg, false},
                      MadeRow{"DebugAtAll", true, 6, QtDebugMsg, true},
                      MadeRow{"DebugBeforeStart", false, 3, QtDebugMsg, true},
                      MadeRow{"CriticalOffBeforeStart", false, 7, QtCriticalMsg, false}),
    [](const ::testing::TestParamInfo<MadeRow>& info) {
      return std::string(info.param.name);
    });

// The level is read for each message, not when the pipeline starts.
TEST(LogLevelChange, NewLevelAppliesFromTheNextMessage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  LogSettings& settings = LogSettings::Instance();
  settings.SetLogDir(dir.path());
  settings.SetLogFolder(QStringLiteral("logs"));
  SetDirectLogMode();

  const QMessageLogContext no_position;
  settings.SetLevel(6);
  LogMessageHandler(QtDebugMsg, no_position, QStringLiteral("debug at 6"));
  settings.SetLevel(7);
  LogMessageHandler(QtCriticalMsg, no_position, QStringLiteral("critical at 7"));
  settings.SetLevel(0);
  LogMessageHandler(QtCriticalMsg, no_position, QStringLiteral("critical at 0"));
  LogMessageHandler(QtInfoMsg, no_position, QStringLiteral("info at 0"));

  EXPECT_EQ(ReadLogMessages(dir.filePath("logs")),
            QStringList({"debug at 6", "critical at 0"}));
}

}  // namespace
