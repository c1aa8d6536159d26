// The engine's set-up operations against real log files: what initialize
// stores and starts, what release changes, the version, and the level set
// through the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "engine/engine.h"
#include "logging/log.h"
#include "logging/log_pipeline.h"
#include "logging/log_settings.h"
#include "support/log_capture.h"
#include "support/log_files.h"

using namespace qora;
using qora_test::ReadLogMessages;
using qora_test::WaitForLogMessage;

namespace {

const QString kBannerRule(51, QLatin1Char('='));
const QStringList kBanner = {kBannerRule, "[Product] QORA SDK",
                             "[Version] 1.0.0 . 100", kBannerRule};

class HostHandler : public IMPEngineEventHandler {};

// A config whose texts live as long as the fixture.
class LogSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    log_dir_ = dir_.path().toStdString();
    config_.app_id = "demo-app";
    config_.event_handler = &handler_;
    config_.log_folder = "logs";
    config_.config_dir = "";
    config_.log_dir = log_dir_.c_str();
    config_.log_level = 6;
    config_.reserved = 0;
  }

  QString LogFolder() const { return dir_.filePath("logs"); }

  QTemporaryDir dir_;
  std::string log_dir_;
  HostHandler handler_;
  EngineConfig config_{};
  QORAEngineImpl engine_;
};

// ---------------------------------------------------------------------------
// Rejected configs

// A folder name one byte longer than any usual file system takes.
const std::string kLongFolderName(256, 'f');

struct RejectedCase {
  const char* name;
  bool null_config;
  const char* app_id;
  // Given as is; "<abs>" stands for an absolute path inside the temporary
  // folder, where a folder made by mistake would be seen.
  const char* log_folder;
};

class LogSetupRejects : public ::testing::TestWithParam<RejectedCase> {};

// log_dir is a folder of its own inside the temporary folder, so a log folder
// made beside it ("../x") or anywhere else in it would show.
TEST_P(LogSetupRejects, ReturnsInvalidParamAndChangesNothing) {
  const RejectedCase& row = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir("logdir"));
  const std::string dir_text = dir.filePath("logdir").toStdString();
  const std::string log_folder = std::string(row.log_folder) == "<abs>"
                                     ? dir.filePath("abs").toStdString()
                                     : std::string(row.log_folder);

  // A known state from an accepted call, which the rejected one must keep.
  QORAEngineImpl engine;
  EngineConfig accepted{};
  accepted.app_id = "first-app";
  accepted.log_folder = "";
  accepted.config_dir = "/before/config";
  accepted.log_dir = "/before/logs";
  accepted.log_level = 2;
  accepted.reserved = 5;
  ASSERT_EQ(engine.initialize(&accepted), kOk);

  EngineConfig config{};
  config.app_id = row.app_id;
  config.log_folder = log_folder.c_str();
  config.config_dir = dir_text.c_str();
  config.log_dir = dir_text.c_str();
  config.log_level = 6;
  config.reserved = 99;

  qora_test::LogCapture capture;
  EXPECT_EQ(engine.initialize(row.null_config ? nullptr : &config),
            kInvalidParam);

  std::vector<std::string> expected = {"[API] initialize called."};
  if (std::string(row.log_folder) != "logs") {
    expected.push_back(
        "initialize: log_folder must be one folder name inside log_dir: " +
        log_folder);
  }
  EXPECT_EQ(capture.Texts(), expected);
  LogSettings& settings = LogSettings::Instance();
  EXPECT_EQ(settings.GetAppId(), "first-app");
  EXPECT_EQ(settings.GetConfigDir(), "/before/config/");
  EXPECT_EQ(settings.GetLogDir(), "/before/logs/");
  EXPECT_EQ(settings.GetLogFolder(), QString());
  EXPECT_EQ(settings.GetLevel(), 2);
  EXPECT_EQ(settings.GetReserved(), 5);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"logdir"}));
  EXPECT_TRUE(QDir(dir.filePath("logdir")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    BadConfigs, LogSetupRejects,
    ::testing::Values(RejectedCase{"EmptyAppId", false, "", "logs"},
                      RejectedCase{"NullAppId", false, nullptr, "logs"},
                      RejectedCase{"NullConfig", true, "demo-app", "logs"},
                      RejectedCase{"FolderOutsideLogDir", false, "demo-app", "../escape"},
                      RejectedCase{"TwoFolderLevels", false, "demo-app", "a/b"},
                      RejectedCase{"BackslashPath", false, "demo-app", "a\\b"},
                      RejectedCase{"AbsolutePath", false, "demo-app", "<abs>"},
                      RejectedCase{"Dot", false, "demo-app", "."},
                      RejectedCase{"DotDot", false, "demo-app", ".."},
                      RejectedCase{"TooLong", false, "demo-app", kLongFolderName.c_str()}),
    [](const ::testing::TestParamInfo<RejectedCase>& info) {
      return std::string(info.param.name);
    });

// The longest accepted name, and names that only look like paths, are one
// folder inside log_dir.
TEST(LogSetupFolderNames, OneFolderNameGetsTheLogFile) {
  for (const std::string& name : {std::string(255, 'f'), std::string("...")}) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string dir_text = dir.path().toStdString();
    EngineConfig config{};
    config.app_id = "demo-app";
    config.log_folder = name.c_str();
    config.config_dir = "";
    config.log_dir = dir_text.c_str();
    config.log_level = 6;
    QORAEngineImpl engine;
    engine.release(0);
    const bool starts_the_log = !LogPipelineStarted();
    ASSERT_EQ(engine.initialize(&config), kOk) << name;
    // The call that starts the log writes its own line into it; a later one
    // writes it where the log went before.
    QStringList expected = kBanner;
    if (starts_the_log) expected << "[API] initialize called.";
    EXPECT_EQ(ReadLogMessages(dir.filePath(QString::fromStdString(name))), expected)
        << name;
  }
}

// ---------------------------------------------------------------------------
// Stored settings

TEST_F(LogSetupTest, EmptyLogFolderStoresSettingsAndWritesNoFile) {
  config_.log_folder = "";
  config_.config_dir = "C:\\cfg";
  config_.log_level = 4;
  config_.reserved = 9;
  ASSERT_EQ(engine_.initialize(&config_), kOk);

  LogSettings& settings = LogSettings::Instance();
  EXPECT_EQ(settings.GetAppId(), "demo-app");
  EXPECT_EQ(settings.GetLogFolder(), QString());
  EXPECT_EQ(settings.GetConfigDir(), "C:/cfg/");
  EXPECT_EQ(settings.GetLogDir(), dir_.path() + "/");
  EXPECT_EQ(settings.GetLevel(), 4);
  EXPECT_EQ(settings.GetReserved(), 9);

  // No pipeline: the process's own handler is still the one installed.
  const QtMessageHandler installed = qInstallMessageHandler(nullptr);
  EXPECT_NE(installed, &LogMessageHandler);
  QORA_LOG_CRITICAL() << "goes to the default output";
  EXPECT_TRUE(QDir(dir_.path()).isEmpty());
}

TEST_F(LogSetupTest, NullTextsAreTakenAsEmpty) {
  config_.log_dir = "/first/";
  config_.config_dir = "/first-config/";
  config_.log_folder = "";
  ASSERT_EQ(engine_.initialize(&config_), kOk);

  config_.log_folder = nullptr;
  config_.config_dir = nullptr;
  config_.log_dir = nullptr;
  config_.app_id = "second-app";
  ASSERT_EQ(engine_.initialize(&config_), kOk);

  LogSettings& settings = LogSettings::Instance();
  EXPECT_EQ(settings.GetAppId(), "second-app");
  EXPECT_EQ(settings.GetLogDir(), "/first/");
  EXPECT_EQ(settings.GetConfigDir(), "/first-config/");
  EXPECT_EQ(settings.GetLogFolder(), QString());
}

struct DirCase {
  const char* given;
  const char* stored;  // null: the value stored before stays
};

class LogSetupDirectories : public ::testing::TestWithParam<DirCase> {};

// Both directories are normalised the same way; an empty one keeps what was
// stored, at first the per-user configuration location.
TEST_P(LogSetupDirectories, StoresTheNormalisedDirectory) {
  const DirCase& row = GetParam();
  const QString location = NormalizeDirPath(
      QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
  LogSettings& settings = LogSettings::Instance();
  ASSERT_EQ(settings.GetLogDir(), location);
  ASSERT_EQ(settings.GetConfigDir(), location);

  EngineConfig config{};
  config.app_id = "demo-app";
  config.log_folder = "";
  config.config_dir = row.given;
  config.log_dir = row.given;
  QORAEngineImpl engine;
  ASSERT_EQ(engine.initialize(&config), kOk);
  const QString stored = row.stored ? QString(row.stored) : location;
  EXPECT_EQ(settings.GetLogDir(), stored);
  EXPECT_EQ(settings.GetConfigDir(), stored);

  // A later empty value keeps this one.
  config.config_dir = "";
  config.log_dir = "";
  ASSERT_EQ(engine.initialize(&config), kOk);
  EXPECT_EQ(settings.GetLogDir(), stored);
  EXPECT_EQ(settings.GetConfigDir(), stored);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LogSetupDirectories,
    ::testing::Values(DirCase{"C:\\logs\\", "C:/logs/"},
                      DirCase{"D:/x", "D:/x/"},
                      DirCase{"C:\\logs\\demo", "C:/logs/demo/"},
                      DirCase{"/var/log/qora/", "/var/log/qora/"},
                      DirCase{"relative\\logs", "relative/logs/"},
                      DirCase{"//server//share", "//server//share/"},
                      DirCase{"\\", "/"},
                      DirCase{"", nullptr}));

// ---------------------------------------------------------------------------
// Log files through the engine

// Once release has switched to direct writing, every line is in the file
// when the call that logged it returns: a start's banner, the next
// initialize's own line and its banner come out in order. The first
// initialize, which starts the file, logs its line into it after the banner
// (before, there was no file to take it).
TEST_F(LogSetupTest, ReleaseBeforeInitializeWritesEveryLineDirectly) {
  qora_test::LogCapture before_the_file;
  engine_.release(0);
  ASSERT_EQ(engine_.initialize(&config_), kOk);
  ASSERT_EQ(engine_.initialize(&config_), kOk);
  EXPECT_EQ(std::vector<std::string>{"[API] release called."}, before_the_file.Texts());

  QStringList expected = kBanner;
  expected << "[API] initialize called." << "[API] initialize called." << kBanner;
  EXPECT_EQ(ReadLogMessages(LogFolder()), expected);

  engine_.release(0);
  expected << "[API] release called.";
  EXPECT_EQ(ReadLogMessages(LogFolder()), expected);
  EXPECT_EQ(direct_mode.load(), 1);
}

TEST_F(LogSetupTest, EveryQueuedStartWritesItsBanner) {
  ASSERT_EQ(engine_.initialize(&config_), kOk);
  ASSERT_EQ(engine_.initialize(&config_), kOk);
  ASSERT_TRUE(WaitForLogMessage(LogFolder(), "[Product] QORA SDK", 2));
  ASSERT_TRUE(WaitForLogMessage(LogFolder(), "[API] initialize called.", 2));
  ASSERT_TRUE(WaitForLogMessage(LogFolder(), kBannerRule, 4));
  const QStringList messages = ReadLogMessages(LogFolder());
  EXPECT_EQ(messages.count("[Version] 1.0.0 . 100"), 2);
  EXPECT_EQ(messages.size(), 10);
}

TEST_F(LogSetupTest, AfterReleaseEachLineIsInTheFileWhenItsCallReturns) {
  ASSERT_EQ(engine_.initialize(&config_), kOk);
  for (int i = 0; i < 20; ++i) QORA_LOG_INFO() << "before release" << i;
  engine_.release(0);

  for (int i = 0; i < 20; ++i) {
    QORA_LOG_WARNING() << "after release" << i;
    ASSERT_EQ(ReadLogMessages(LogFolder()).count(
                  QStringLiteral("after release %1").arg(i)),
              1)
        << i;
  }
  // Engine operations keep working and keep logging.
  int32_t build = 0;
  engine_.getSdkVersion(&build);
  EXPECT_EQ(ReadLogMessages(LogFolder()).count("[API] getSdkVersion called."), 1);
  EXPECT_TRUE(WaitForLogMessage(LogFolder(), "before release 19"));
}

// setLogLevel's own line is filtered by the level before the change; the new
// level holds from the next message.
TEST_F(LogSetupTest, SetLogLevelAppliesFromTheNextMessage) {
  engine_.release(0);
  ASSERT_EQ(engine_.initialize(&config_), kOk);  // level 6

  engine_.setLogLevel(7);  // its line passes at 6
  QORA_LOG_CRITICAL() << "critical at 7";
  engine_.setLogLevel(0);  // its line is dropped at 7
  QORA_LOG_INFO() << "info at 0";
  QORA_LOG_CRITICAL() << "critical at 0";
  engine_.setLogLevel(42);  // info line dropped at 0
  QORA_LOG_INFO() << "info at 42";
  QORA_LOG_DEBUG() << "debug at 42";
  EXPECT_EQ(LogSettings::Instance().GetLevel(), 42);

  QStringList expected = kBanner;
  expected << "[API] initialize called." << "[API] setLogLevel called." << "critical at 0"
           << "info at 42";
  EXPECT_EQ(ReadLogMessages(LogFolder()), expected);
}

// A later initialize with an empty folder leaves the pipeline running and
// files go directly into the log directory.
TEST_F(LogSetupTest, LaterEmptyFolderWritesIntoTheLogDirectory) {
  engine_.release(0);
  ASSERT_EQ(engine_.initialize(&config_), kOk);
  config_.log_folder = "";
  ASSERT_EQ(engine_.initialize(&config_), kOk);
  QORA_LOG_INFO() << "straight into the directory";

  EXPECT_EQ(ReadLogMessages(dir_.path()),
            QStringList({"straight into the directory"}));
  EXPECT_EQ(ReadLogMessages(LogFolder()),
            QStringList(kBanner) << "[API] initialize called." << "[API] initialize called.");
}

// ---------------------------------------------------------------------------
// Version

TEST(LogSetupVersion, GivesTheVersionTextAndBuildNumber) {
  QORAEngineImpl engine;
  int32_t build = 0;
  const char* version = engine.getSdkVersion(&build);
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version, "1.0.0");
  EXPECT_EQ(build, 100);
  // Static text: the same pointer every time, also without a build number.
  EXPECT_EQ(engine.getSdkVersion(nullptr), version);
  QORAEngineImpl other;
  EXPECT_EQ(other.getSdkVersion(&build), version);
}

}  // namespace
