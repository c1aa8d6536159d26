// The level filter of the log handler: for every level a host may configure,
// which Qt message types reach the log file. Messages go through the handler
// itself and are written directly, so the file shows at once what passed.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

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

TEST_P(LogLevelFilter, WritesExactlyTheTypesTheLevelAllows) {
  const LevelRow& row = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  LogSettings& settings = LogSettings::Instance();
  settings.SetLogDir(dir.path());
  settings.SetLogFolder(QStringLiteral("logs"));
  settings.SetLevel(row.level);
  SetDirectLogMode();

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
