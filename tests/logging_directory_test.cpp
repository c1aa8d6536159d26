// Clean-up of the log directory at each start: which folders go, which stay,
// links removed without being followed, and the banner that follows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "logging/log_pipeline.h"
#include "logging/log_settings.h"
#include "support/log_capture.h"
#include "support/log_files.h"

using namespace qora;

namespace {

const char* const kBannerRule =
    "===================================================";

// A log directory in a temporary folder, filled with folders (each holding
// a file and a sub-folder with a file, so removal has to recurse) and files.
class LogDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(outside_.isValid());
    LogSettings::Instance().SetLogDir(dir_.path());
  }

  void MakeFolder(const QString& name) {
    QDir log_dir(dir_.path());
    ASSERT_TRUE(log_dir.mkpath(name + "/inner"));
    MakeFile(name + "/qora_sdk_20240101.log");
    MakeFile(name + "/inner/data.txt");
  }

  void MakeFile(const QString& relative_path) {
    QFile file(QDir(dir_.path()).filePath(relative_path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("content\r\n");
  }

  void MakeDatedFolders(int first_day, int last_day) {
    for (int day = first_day; day <= last_day; ++day) {
      MakeFolder(QStringLiteral("qora_sdk_202403%1").arg(day, 2, 10, QLatin1Char('0')));
    }
  }

  // Names directly in the log directory, hidden ones and links included.
  QStringList Entries() const {
    return QDir(dir_.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                       QDir::NoDotAndDotDot,
                   QDir::Name);
  }

  bool Exists(const QString& relative_path) const {
    return QFileInfo::exists(QDir(dir_.path()).filePath(relative_path));
  }

  QTemporaryDir dir_;
  QTemporaryDir outside_;  // a folder the cleanup must never touch
};

TEST_F(LogDirectoryTest, TwelveCandidatesLeaveTheTenGreatestNames) {
  MakeDatedFolders(1, 10);
  // In case-insensitive order "bqora..." comes before "qora..." and
  // "Rqora..." after it; a case-sensitive order would put "R" first.
  MakeFolder("bqora_sdk_legacy");
  MakeFolder("Rqora_sdk_archive");
  // Never candidates: the prefix in capitals (it would sort first and be
  // the first removed), an unrelated folder, a hidden one, files.
  MakeFolder("QORA_SDK_20200101");
  MakeFolder("other_logs");
  MakeFolder(".qora_sdk_hidden");
  MakeFile("qora_sdk_20200101.log");
  MakeFile("notes.txt");

  PrepareLogDirectory();

  QStringList expected = {
      ".qora_sdk_hidden", "QORA_SDK_20200101", "Rqora_sdk_archive",
      "notes.txt",        "other_logs",        "qora_sdk_20200101.log"};
  for (int day = 2; day <= 10; ++day) {
    expected.append(QStringLiteral("qora_sdk_202403%1").arg(day, 2, 10, QLatin1Char('0')));
  }
  expected.sort();
  EXPECT_EQ(Entries(), expected);
  // What stays, stays whole.
  EXPECT_TRUE(Exists("qora_sdk_20240302/inner/data.txt"));
  EXPECT_TRUE(Exists("QORA_SDK_20200101/inner/data.txt"));
  EXPECT_TRUE(Exists("other_logs/inner/data.txt"));
  EXPECT_TRUE(Exists(".qora_sdk_hidden/inner/data.txt"));
}

TEST_F(LogDirectoryTest, TenCandidatesOrFewerRemoveNothing) {
  MakeDatedFolders(1, 9);
  MakeFolder("Rqora_sdk_archive");
  MakeFolder("QORA_SDK_20200101");
  MakeFolder("other_logs");
  const QStringList before = Entries();

  PrepareLogDirectory();

  EXPECT_EQ(Entries(), before);
  EXPECT_TRUE(Exists("qora_sdk_20240301/inner/data.txt"));
}

// A link among the removed candidates goes as a link: the folder it points
// to keeps its contents. A link inside a removed folder is not followed
// either.
TEST_F(LogDirectoryTest, LinksAreRemovedWithoutTouchingTheirTargets) {
  QDir outside(outside_.path());
  ASSERT_TRUE(outside.mkpath("target_a/sub"));
  ASSERT_TRUE(outside.mkpath("target_b"));
  for (const char* path : {"target_a/keep.txt", "target_a/sub/keep.txt",
                           "target_b/keep.txt"}) {
    QFile file(outside.filePath(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
  }
  MakeDatedFolders(1, 10);
  ASSERT_TRUE(QFile::link(outside.filePath("target_a"),
                          QDir(dir_.path()).filePath("aqora_sdk_link")));
  MakeFolder("bqora_sdk_holds_link");
  ASSERT_TRUE(QFile::link(outside.filePath("target_b"),
                          QDir(dir_.path()).filePath("bqora_sdk_holds_link/inner/link")));

  PrepareLogDirectory();

  EXPECT_FALSE(QFileInfo(QDir(dir_.path()).filePath("aqora_sdk_link")).isSymLink());
  EXPECT_FALSE(Exists("aqora_sdk_link"));
  EXPECT_FALSE(Exists("bqora_sdk_holds_link"));
  EXPECT_TRUE(Exists("qora_sdk_20240301"));
  EXPECT_TRUE(QFileInfo::exists(outside.filePath("target_a/keep.txt")));
  EXPECT_TRUE(QFileInfo::exists(outside.filePath("target_a/sub/keep.txt")));
  EXPECT_TRUE(QFileInfo::exists(outside.filePath("target_b/keep.txt")));
}

// ---------------------------------------------------------------------------
// The banner

std::vector<std::string> InfoTexts(const qora_test::LogCapture& capture) {
  std::vector<std::string> texts;
  for (const qora_test::CapturedMessage& message : capture.Messages()) {
    EXPECT_EQ(message.type, QtInfoMsg) << message.text;
    texts.push_back(message.text);
  }
  return texts;
}

const std::vector<std::string> kBanner = {
    kBannerRule, "[Product] QORA SDK", "[Version] 1.0.0 . 100", kBannerRule};

TEST_F(LogDirectoryTest, BannerIsLoggedAfterTheCleanup) {
  MakeDatedFolders(1, 11);
  qora_test::LogCapture capture;
  PrepareLogDirectory();
  EXPECT_EQ(InfoTexts(capture), kBanner);
  EXPECT_FALSE(Exists("qora_sdk_20240301"));
}

TEST_F(LogDirectoryTest, MissingLogDirectoryRemovesNothingAndStillLogsTheBanner) {
  LogSettings::Instance().SetLogDir(dir_.filePath("missing"));
  qora_test::LogCapture capture;
  PrepareLogDirectory();
  EXPECT_EQ(InfoTexts(capture), kBanner);
  EXPECT_FALSE(Exists("missing"));
}

}  // namespace
