// Host-given texts in log messages: control characters escaped, so one
// message stays one line of the file, and every other byte kept as it came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QTemporaryDir>

#include "engine/engine.h"
#include "logging/log.h"
#include "logging/log_text.h"
#include "support/log_capture.h"
#include "support/log_files.h"

using namespace qora;

namespace {

struct TextCase {
  const char* name;
  std::string given;
  std::string logged;
};

class HostTextInLog : public ::testing::TestWithParam<TextCase> {};

TEST_P(HostTextInLog, GoesInAsOneItemWithControlCharactersEscaped) {
  const TextCase& row = GetParam();
  EXPECT_EQ(HasControlCharacters(row.given.c_str()), row.given != row.logged);
  qora_test::LogCapture capture;
  QORA_LOG_CRITICAL() << "name:" << LogText(row.given) << "end";
  EXPECT_EQ(capture.Texts(), std::vector<std::string>({"name: " + row.logged + " end"}));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HostTextInLog,
    ::testing::Values(
        TextCase{"CrLf", "demo\r\n[API] forged", "demo\\r\\n[API] forged"},
        TextCase{"LineFeedAtEnd", "demo\n", "demo\\n"},
        TextCase{"Tab", "a\tb", "a\\tb"},
        TextCase{"OtherC0AndDelete", "\x01\x1b[31m\x7f", "\\x01\\x1B[31m\\x7F"},
        TextCase{"C1NextLine", "a\xC2\x85" "b", "a\\u0085b"},
        // No control character: every byte stays, backslashes, non-ASCII
        // letters, a lone continuation byte and U+00A0 (0xC2 0xA0) included.
        TextCase{"WindowsPath", "C:\\logs\\new\\r", "C:\\logs\\new\\r"},
        TextCase{"Unicode", "player \xEF\xBC\x9A \xC3\xBC\xC2\xA0%1", "player \xEF\xBC\x9A \xC3\xBC\xC2\xA0%1"},
        TextCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) {
      return std::string(info.param.name);
    });

TEST(HostTextInLog, NullGoesInAsAnEmptyItem) {
  qora_test::LogCapture capture;
  QORA_LOG_CRITICAL() << "name:" << LogText(static_cast<const char*>(nullptr)) << "end";
  EXPECT_EQ(capture.Texts(), std::vector<std::string>({"name:  end"}));
}

// A player name holding CR LF and a whole forged line, through an engine
// operation into the log file: one message, one line.
TEST(HostTextInLog, PlayerNameCannotAddLinesToTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string log_dir = dir.path().toStdString();
  const EngineConfig config = qora_test::LogsFolderConfig(log_dir);
  QORAEngineImpl engine;
  engine.release(0);
  ASSERT_EQ(engine.initialize(&config), kOk);

  const char* name = "demo\r\n[2026-12-22 17:13:13:621] [1]:[1] []:[0]: [API] forged";
  const VideoCanvas canvas{0, 0};
  EXPECT_EQ(engine.openMediaURLWithCanvas(name, "x.mp4", &canvas, kOpenPlay, nullptr),
            kInvalidParam);

  const QStringList messages = qora_test::ReadLogMessages(dir.filePath("logs"));
  // The banner, initialize's own line, the operation, its complaint.
  ASSERT_EQ(messages.size(), 7);
  EXPECT_EQ(messages.at(5), "[API] openMediaURLWithCanvas called.");
  EXPECT_TRUE(messages.at(6).endsWith(
      "player_uuid:  demo\\r\\n[2026-12-22 17:13:13:621] [1]:[1] []:[0]: [API] forged"))
      << messages.at(6).toStdString();
}

}  // namespace
