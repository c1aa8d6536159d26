// A media libvlc cannot read ends in the error state, told to the host and
// read back by mediaGetState, with a log line that names the location and
// libvlc's reason, and no frame count, length or rate made up for it: a
// host can tell it from a media played to its end.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>

#include "support/http_server.h"
#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/player_session.h"

using namespace qora;

namespace {

struct UnreadableCase {
  const char* name;
  std::string (*make)(const QString& dir);
};

const UnreadableCase kCases[] = {
    {"missing_file",
     [](const QString& d) { return QDir(d).filePath("missing.mp4").toStdString(); }},
    {"random_bytes_named_mp4", [](const QString&) { return qora_test::RandomBytesFile(); }},
    {"empty_folder", [](const QString& d) { return d.toStdString(); }},
    {"unreachable_url", [](const QString&) { return qora_test::ClosedLoopbackUrl("clip.mp4"); }},
};

class Unreadable : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(Unreadable, EndsInTheErrorStateWithTheReason) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string location = GetParam().make(dir.path());
  qora_test::LogCapture log;
  qora_test::PlayerSession session(qora_test::PlayerSession::kHeadless);
  auto& handler = session.handler();

  ASSERT_EQ(kOk, session.Open(location));
  ASSERT_TRUE(handler.WaitForState(kStateError)) << "states told:" << ::testing::PrintToString(handler.States());
  // libvlc stops the input after the error; the state stays the error.
  EXPECT_TRUE(handler.WaitForEvent(kEventStopped));
  EXPECT_EQ(kStateError, handler.States().back());
  EXPECT_EQ(1u, handler.CountState(kStateError));
  EXPECT_EQ(0u, handler.CountState(kStateEnded));
  EXPECT_EQ(kStateError, session.State());

  IMPEngine* engine = session.engine();
  uint64_t duration = 1;
  float fps = 1.0f;
  int32_t frames = 1;
  EXPECT_EQ(kOk, engine->mediaGetDuration("p", &duration));
  EXPECT_EQ(kOk, engine->mediaGetFps("p", &fps));
  EXPECT_EQ(kOk, engine->mediaGetFrameCount("p", &frames));
  EXPECT_EQ(0u, duration);
  EXPECT_EQ(0.0f, fps);
  EXPECT_EQ(0, frames);

  // "... cannot read <location> : <libvlc's reason>", once.
  int lines = 0;
  for (const qora_test::CapturedMessage& message : log.Messages()) {
    const size_t at = message.text.find(" cannot read  " + location + " : ");
    if (at == std::string::npos) continue;
    ++lines;
    EXPECT_EQ(QtCriticalMsg, message.type);
    const std::string reason = message.text.substr(at + 17 + location.size());
    EXPECT_FALSE(reason.empty()) << message.text;
    EXPECT_EQ(std::string::npos, reason.find("libvlc gave no reason")) << message.text;
  }
  EXPECT_EQ(1, lines);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Unreadable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A media that was read and played to its end is not an error.
TEST(Unreadable, APlayedMediaEndsAsEnded) {
  qora_test::PlayerSession session(qora_test::PlayerSession::kHeadless);
  ASSERT_EQ(kOk, session.Open(qora_test::BarsMp4(2, true)));
  ASSERT_TRUE(session.handler().WaitForState(kStateEnded));
  EXPECT_EQ(0u, session.handler().CountState(kStateError));
}

}  // namespace
