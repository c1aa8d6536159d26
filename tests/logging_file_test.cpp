// What can stand at the daily file's name instead of a regular file the
// library may write: a FIFO (with and without a reader, as a hung mount would
// behave), links to files outside the log folder, a folder, and, for a host
// running as an ordinary user, a file or folder it may not write. Every
// logging call must return, nothing but a regular file in the log folder may
// be written, the failure is reported once on standard error, and the lines
// reach a regular file again once the name is free.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "engine/engine.h"
#include "logging/log.h"
#include "logging/log_pipeline.h"
#include "logging/log_settings.h"
#include "support/child_process.h"
#include "support/log_files.h"

using namespace qora;
using qora_test::ReadLogMessages;
using qora_test::TodayLogFileName;

namespace {

const char kReport[] = "qora_sdk: log lines are dropped";

// Standard error of this process, sent into a file while alive.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  ~StderrCapture() {
    Restore();
    std::fclose(file_);
  }
  // Restores standard error and returns what was written meanwhile.
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, got);
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  FILE* file_;
  int saved_ = -1;
};

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<unreadable>");
}

// Logs into `log_dir`/logs directly (as after release): three lines while
// `name` (the daily file) is blocked, then `unblock` and one more. Checks
// that the blocked lines were reported once and went nowhere in the folder,
// and that the last one reached a regular file.
template <typename Unblock>
void ExpectSkippedThenWritten(const QString& log_dir, const char* reason,
                              Unblock unblock) {
  LogSettings& settings = LogSettings::Instance();
  settings.SetLogDir(log_dir);
  settings.SetLogFolder(QStringLiteral("logs"));
  settings.SetLevel(6);
  SetDirectLogMode();
  qInstallMessageHandler(LogMessageHandler);
  const QString folder = log_dir + "/logs";
  const QString name = folder + "/" + TodayLogFileName();

  StderrCapture capture;
  for (int i = 0; i < 3; ++i) QORA_LOG_INFO() << "blocked line" << i;
  const std::string reported = capture.Text();
  EXPECT_EQ(CountOf(reported, kReport), 1) << reported;
  EXPECT_EQ(CountOf(reported, QFile::encodeName(name).toStdString()), 1) << reported;
  EXPECT_NE(reported.find(reason), std::string::npos) << reported;

  unblock(name);
  QORA_LOG_INFO() << "line after";
  EXPECT_TRUE(QFileInfo(name).isFile() && !QFileInfo(name).isSymLink());
  EXPECT_EQ(ReadLogMessages(folder), QStringList({"line after"}));
}

// ---------------------------------------------------------------------------
// Things at the daily file's name

enum class Obstacle { kFifo, kFifoWithReader, kLinkToOutsideFile, kDanglingLink, kFolder };

struct ObstacleCase {
  const char* name;
  Obstacle obstacle;
  const char* reason;
};

class DailyFileName : public ::testing::TestWithParam<ObstacleCase> {};

TEST_P(DailyFileName, OnlyARegularFileIsWritten) {
  const ObstacleCase& row = GetParam();
  QTemporaryDir dir;
  QTemporaryDir outside;
  ASSERT_TRUE(dir.isValid() && outside.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir("logs"));
  const QString name = dir.filePath("logs/" + TodayLogFileName());
  const QByteArray native = QFile::encodeName(name);
  const QString outside_file = outside.filePath("outside.txt");
  const std::string outside_content = "outside content\n";

  int reader = -1;
  switch (row.obstacle) {
    case Obstacle::kFifo:
      ASSERT_EQ(mkfifo(native.constData(), 0666), 0);
      break;
    case Obstacle::kFifoWithReader:
      ASSERT_EQ(mkfifo(native.constData(), 0666), 0);
      reader = open(native.constData(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      break;
    case Obstacle::kLinkToOutsideFile: {
      QFile file(outside_file);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(outside_content.c_str());
      file.close();
      ASSERT_TRUE(QFile::link(outside_file, name));
      break;
    }
    case Obstacle::kDanglingLink:
      ASSERT_TRUE(QFile::link(outside_file, name));
      break;
    case Obstacle::kFolder:
      ASSERT_TRUE(QDir().mkdir(name));
      break;
  }

  ExpectSkippedThenWritten(dir.path(), row.reason, [&](const QString& path) {
    if (reader >= 0) {
      char byte;
      EXPECT_NE(read(reader, &byte, 1), 1) << "bytes reached the FIFO";
      close(reader);
    }
    switch (row.obstacle) {
      case Obstacle::kLinkToOutsideFile:
        EXPECT_EQ(ReadAll(outside_file), outside_content);
        break;
      case Obstacle::kDanglingLink:
        EXPECT_FALSE(QFileInfo::exists(outside_file));
        break;
      case Obstacle::kFolder:
        EXPECT_TRUE(QDir(path).isEmpty());
        break;
      default:
        break;
    }
    ASSERT_TRUE(row.obstacle == Obstacle::kFolder ? QDir().rmdir(path) : QFile::remove(path));
  });
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, DailyFileName,
    ::testing::Values(
        ObstacleCase{"Fifo", Obstacle::kFifo, "not a regular file"},
        ObstacleCase{"FifoWithReader", Obstacle::kFifoWithReader, "not a regular file"},
        ObstacleCase{"LinkToOutsideFile", Obstacle::kLinkToOutsideFile, "symbolic link"},
        ObstacleCase{"DanglingLink", Obstacle::kDanglingLink, "symbolic link"},
        ObstacleCase{"Folder", Obstacle::kFolder, "Is a directory"}),
    [](const ::testing::TestParamInfo<ObstacleCase>& info) {
      return std::string(info.param.name);
    });

// The hang as a host met it: the writer thread meets a FIFO with its first
// batch, then release and every later engine call must still return.
TEST(DailyFileFifo, EngineCallsReturnInQueuedModeAndAfterRelease) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir("logs"));
  const QString name = dir.filePath("logs/" + TodayLogFileName());
  ASSERT_EQ(mkfifo(QFile::encodeName(name).constData(), 0666), 0);
  const std::string log_dir = dir.path().toStdString();
  const EngineConfig config = qora_test::LogsFolderConfig(log_dir);

  StderrCapture capture;
  QORAEngineImpl engine;
  ASSERT_EQ(engine.initialize(&config), kOk);
  for (int i = 0; i < 100; ++i) QORA_LOG_INFO() << "queued line" << i;
  engine.release(0);
  int32_t build = 0;
  EXPECT_STREQ(engine.getSdkVersion(&build), "1.0.0");
  engine.setLogLevel(6);
  EXPECT_EQ(CountOf(capture.Text(), kReport), 1);

  ASSERT_TRUE(QFile::remove(name));
  QORA_LOG_INFO() << "line after";
  EXPECT_EQ(ReadLogMessages(dir.filePath("logs")), QStringList({"line after"}));
}

// ---------------------------------------------------------------------------
// Permissions, as an ordinary user sees them

// Root writes whatever the permissions say: a root test process runs the
// calling test again in a child that first becomes the user nobody.
// Returns true in that parent, once the child's result is checked; false
// where the test's body is to run.
bool RanAsNobodyInChild() {
  if (std::getenv("QORA_TEST_AS_NOBODY") != nullptr) {
    const passwd* nobody = getpwnam("nobody");
    EXPECT_NE(nobody, nullptr);
    if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
        setuid(nobody->pw_uid) != 0) {
      ADD_FAILURE() << "cannot become nobody";
      return true;
    }
    // Changing user makes the process undumpable, which would keep
    // LeakSanitizer's tracer from reading its threads.
    prctl(PR_SET_DUMPABLE, 1);
    return false;
  }
  if (geteuid() != 0) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  setenv("QORA_TEST_AS_NOBODY", "1", 1);
  const qora_test::ProcessResult child = qora_test::RunProcess(
      {"/proc/self/exe",
       std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
  unsetenv("QORA_TEST_AS_NOBODY");
  EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
  return true;
}

enum class Denied { kFileReadOnly, kFolderReadOnly };

struct DeniedCase {
  const char* name;
  Denied denied;
};

class DailyFilePermissions : public ::testing::TestWithParam<DeniedCase> {};

TEST_P(DailyFilePermissions, UnwritableIsReportedOnceAndSkipped) {
  if (RanAsNobodyInChild()) return;
  ASSERT_NE(geteuid(), 0u);
  const DeniedCase& row = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir("logs"));
  const QString folder = dir.filePath("logs");
  const QString name = folder + "/" + TodayLogFileName();
  if (row.denied == Denied::kFileReadOnly) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(chmod(QFile::encodeName(name).constData(), 0444), 0);
  } else {
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
  }

  ExpectSkippedThenWritten(dir.path(), "Permission denied", [&](const QString& path) {
    if (row.denied == Denied::kFileReadOnly) {
      EXPECT_EQ(QFileInfo(path).size(), 0);
      ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0644), 0);
    } else {
      EXPECT_TRUE(QDir(folder).isEmpty());
      ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Denied, DailyFilePermissions,
    ::testing::Values(DeniedCase{"FileReadOnly", Denied::kFileReadOnly},
                      DeniedCase{"FolderReadOnly", Denied::kFolderReadOnly}),
    [](const ::testing::TestParamInfo<DeniedCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
