// Media that is not what its name says, and locations that lead nowhere:
// each open gives its documented answer, nothing crashes, nothing restarts
// for ever, and the engine plays a real clip afterwards.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "support/media_clips.h"
#include "support/player_session.h"

using namespace qora;
using qora_test::PlayerSession;

namespace {

struct HostileCase {
  const char* name;
  // Makes the location in `dir`; the bars clip is given for truncation.
  std::string (*make)(const QString& dir, const std::string& clip);
};

std::string Truncated(const QString& dir, const std::string& clip, double share,
                      const char* name) {
  QFile source(QString::fromStdString(clip));
  if (!source.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = source.readAll();
  const QString path = QDir(dir).filePath(name);
  QFile cut(path);
  if (!cut.open(QIODevice::WriteOnly)) return {};
  cut.write(bytes.left(static_cast<int>(bytes.size() * share)));
  return path.toStdString();
}

const HostileCase kCases[] = {
    {"truncated_to_a_tenth",
     [](const QString& d, const std::string& c) { return Truncated(d, c, 0.1, "a.mp4"); }},
    {"truncated_to_half",
     [](const QString& d, const std::string& c) { return Truncated(d, c, 0.5, "b.mp4"); }},
    {"truncated_before_the_end",
     [](const QString& d, const std::string& c) { return Truncated(d, c, 0.97, "c.mp4"); }},
    {"header_only",
     [](const QString& d, const std::string& c) { return Truncated(d, c, 0.002, "d.mp4"); }},
    {"random_bytes",
     [](const QString&, const std::string&) { return qora_test::RandomBytesFile(); }},
    {"zero_bytes", [](const QString&, const std::string&) { return qora_test::ZeroByteFile(); }},
    {"a_folder", [](const QString& d, const std::string&) { return d.toStdString(); }},
    {"missing_path",
     [](const QString& d, const std::string&) {
       return QDir(d).filePath("missing.mp4").toStdString();
     }},
    {"unsupported_scheme",
     [](const QString&, const std::string&) { return std::string("nosuchscheme://x/y.mp4"); }},
    {"very_long_path",
     [](const QString& d, const std::string&) {
       return QDir(d).filePath(QString(5000, 'x') + ".mp4").toStdString();
     }},
};

class HostileMedia : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileMedia, AnswersAndLeavesTheEngineUsable) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string location = GetParam().make(dir.path(), qora_test::BarsMp4(3));
  ASSERT_FALSE(location.empty());
  // Played into a window: only then does libvlc play in real time, so that
  // a cut file ends where it is cut.
  PlayerSession session;
  auto& handler = session.handler();

  const ErrorCode opened = session.Open(location);
  // Refused at once is as good an answer as an end found while playing.
  if (opened != kPlayerNotFound) {
    ASSERT_EQ(opened, kOk);
    // libvlc finds out while playing: the player stops, ends or fails.
    EXPECT_TRUE(handler.WaitUntil([&](const auto&) {
      return handler.CountState(kStateStopped) + handler.CountState(kStateEnded) +
                 handler.CountState(kStateError) >
             0;
    })) << "no end for " << GetParam().name;
    // A media that ends early at once is started at most three times.
    EXPECT_FALSE(handler.WaitForState(kStateOpening, 4, std::chrono::milliseconds(1000)))
        << "restarted again and again";
    EXPECT_EQ(session.engine()->mediaStop("p"), kOk);
  }
  // The engine and libvlc are still fine.
  handler.Clear();
  EXPECT_TRUE(session.OpenAndWaitPlaying(qora_test::BarsMp4(2), kOpenPlay, OpenParam{}, "q"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileMedia, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
