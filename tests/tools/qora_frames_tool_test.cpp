// qora-frames end to end, as a user runs it: the files it reports exist and
// hold the frames asked for (read back from the pixels of a bars clip), and
// each bad input ends with its own message and exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/frame_number.h"
#include "support/http_server.h"
#include "support/media_clips.h"

namespace {

using qora_test::ProcessResult;

ProcessResult RunTool(const std::vector<std::string>& args, const QTemporaryDir& folder) {
  std::vector<std::string> argv{QORA_FRAMES_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  // Relative output names land in the test's folder: run from there.
  const QString previous = QDir::currentPath();
  QDir::setCurrent(folder.path());
  ProcessResult result = qora_test::RunProcess(argv, std::chrono::seconds(60));
  QDir::setCurrent(previous);
  return result;
}

std::string PathIn(const QTemporaryDir& folder, const char* name) {
  return folder.filePath(name).toStdString();
}

// The frame expected, or the one after it: without the frame-stamp module,
// on a busy machine libvlc's video output now and then replaces the first
// picture after the seek by the next before rendering it, and the capture
// starts one frame on.
::testing::Matcher<int> FrameAt(int frame) {
  return ::testing::AnyOf(::testing::Eq(frame), ::testing::Eq(frame + 1));
}

int FrameIn(const std::string& path) {
  return qora_test::DecodeFrameNumber(QImage(QString::fromStdString(path)));
}

TEST(QoraFramesTool, NumberedFilesHoldTheFramesFromThePosition) {
  QTemporaryDir folder;
  const ProcessResult run =
      RunTool({qora_test::BarsMp4(3), "--at", "500", "--count", "3", "--pattern",
               "frame_%1.png"},
              folder);
  ASSERT_EQ(0, run.exit_code) << run.err;
  EXPECT_EQ("wrote " + PathIn(folder, "frame_1.png") + "\nwrote " +
                PathIn(folder, "frame_2.png") + "\nwrote " + PathIn(folder, "frame_3.png") +
                "\n",
            run.out);
  // The first frame at or after 500 ms of a 25 fps clip is frame 13 (from 0,
  // at 520 ms); the next two follow.
  const int first = FrameIn(PathIn(folder, "frame_1.png"));
  EXPECT_THAT(first, FrameAt(13));
  EXPECT_EQ(first + 1, FrameIn(PathIn(folder, "frame_2.png")));
  EXPECT_EQ(first + 2, FrameIn(PathIn(folder, "frame_3.png")));
}

TEST(QoraFramesTool, OneFileHoldsTheLastFrame) {
  QTemporaryDir folder;
  const ProcessResult run =
      RunTool({qora_test::BarsMp4(3), "--at", "1010", "--count", "3", "--out", "still.jpg"},
              folder);
  ASSERT_EQ(0, run.exit_code) << run.err;
  EXPECT_EQ("wrote " + PathIn(folder, "still.jpg") + "\n", run.out);
  // Frames 26, 27 and 28 in turn (frame 25 starts at 1000 ms): the file
  // keeps the last.
  EXPECT_THAT(FrameIn(PathIn(folder, "still.jpg")), FrameAt(28));
  EXPECT_EQ(QStringList{"still.jpg"}, QDir(folder.path()).entryList(QDir::Files));
}

TEST(QoraFramesTool, DefaultsToOneNumberedPngFromTheStart) {
  QTemporaryDir folder;
  const ProcessResult run = RunTool({qora_test::BarsMp4(3)}, folder);
  ASSERT_EQ(0, run.exit_code) << run.err;
  EXPECT_EQ("wrote " + PathIn(folder, "frame_1.png") + "\n", run.out);
  EXPECT_THAT(FrameIn(PathIn(folder, "frame_1.png")), FrameAt(0));
}

// --frame N saves frame N (from 1) and the ones after it, exactly: frame
// numbers are read back from the pictures, which count from 0. The NTSC
// clip's frames start between whole milliseconds, and its rate is told as
// the float 29.97.
struct ByNumber {
  const char* name;
  std::string (*clip)();
  int frame;
  int count;
};

class QoraFramesByNumber : public ::testing::TestWithParam<ByNumber> {};

TEST_P(QoraFramesByNumber, SavesTheFramesAsked) {
  const ByNumber& row = GetParam();
  QTemporaryDir folder;
  const ProcessResult run = RunTool({row.clip(), "--frame", std::to_string(row.frame),
                                     "--count", std::to_string(row.count), "--pattern",
                                     "n_%1.png"},
                                    folder);
  ASSERT_EQ(0, run.exit_code) << run.err;
  std::vector<int> saved, asked;
  for (int k = 1; k <= row.count; ++k) {
    saved.push_back(FrameIn(PathIn(folder, ("n_" + std::to_string(k) + ".png").c_str())));
    asked.push_back(row.frame - 1 + k - 1);
  }
  EXPECT_EQ(asked, saved);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QoraFramesByNumber,
    ::testing::Values(ByNumber{"First", [] { return qora_test::BarsMp4(3); }, 1, 2},
                      ByNumber{"Second", [] { return qora_test::BarsMp4(3); }, 2, 3},
                      ByNumber{"AfterAKeyFrame", [] { return qora_test::BarsMp4(3); }, 27, 2},
                      ByNumber{"Last", [] { return qora_test::BarsMp4(3); }, 75, 1},
                      ByNumber{"NtscLate", [] { return qora_test::BarsMp4Ntsc(20); }, 500, 3},
                      ByNumber{"Matroska", [] { return qora_test::BarsMkv(3); }, 40, 2},
                      // Three B-frames with pyramid and one key frame in 250.
                      ByNumber{"X264Defaults", [] { return qora_test::BarsMp4X264Defaults(10); },
                               100, 3},
                      ByNumber{"Avi", [] { return qora_test::BarsAvi(10); }, 130, 2},
                      ByNumber{"Webm", [] { return qora_test::BarsWebm(10); }, 61, 2}),
    [](const ::testing::TestParamInfo<ByNumber>& info) { return std::string(info.param.name); });

// On this machine, which has no sound device, a clip with a sound track:
// nothing but the tool's own report reaches the terminal (libvlc's audio
// output and ALSA printed hundreds of lines there).
TEST(QoraFramesTool, ClipWithSoundLeavesStandardErrorEmpty) {
  const std::string clip = qora_test::BarsMp4(10, /*audio=*/true);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{clip, "--at", "1000", "--count", "2"},
        std::vector<std::string>{clip, "--frame", "30", "--count", "2"}}) {
    QTemporaryDir folder;
    const ProcessResult run = RunTool(args, folder);
    EXPECT_EQ(0, run.exit_code) << args[1];
    EXPECT_EQ("", run.err) << args[1];
    EXPECT_EQ("wrote " + PathIn(folder, "frame_1.png") + "\nwrote " + PathIn(folder, "frame_2.png") +
                  "\n",
              run.out);
  }
}

TEST(QoraFramesTool, HelpExplainsEveryOption) {
  QTemporaryDir folder;
  const ProcessResult run = RunTool({"--help"}, folder);
  ASSERT_EQ(0, run.exit_code) << run.err;
  for (const char* option : {"--at", "--frame", "--count", "--pattern", "--out", "--timeout", "--log-dir",
                             "--verbose", "Exit codes"})
    EXPECT_NE(std::string::npos, run.out.find(option)) << option << " in\n" << run.out;
}

// Whether a line of `text` starts with `prefix` and contains `part`.
bool HasLineWith(const std::string& text, const std::string& prefix, const std::string& part) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind(prefix, 0) == 0 && line.find(part) != std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

struct BadInput {
  const char* name;
  std::vector<std::string> args;  // "@bars" stands for a playable clip
  int exit_code;
  const char* message;            // part of the message on standard error
};

class QoraFramesBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(QoraFramesBadInput, EndsWithItsMessageAndCode) {
  const BadInput& row = GetParam();
  QTemporaryDir folder;
  std::vector<std::string> args;
  for (const std::string& arg : row.args) {
    if (arg == "@bars") args.push_back(qora_test::BarsMp4(3));
    // 10 s with a sound track: 250 frames, the last from 9960 ms.
    else if (arg == "@clip10") args.push_back(qora_test::BarsMp4(10, /*audio=*/true));
    else if (arg == "@unreachable") args.push_back(qora_test::ClosedLoopbackUrl("clip.mp4"));
    else if (arg == "@random") args.push_back(qora_test::RandomBytesFile());
    else if (arg == "@tone") args.push_back(qora_test::ToneM4a(3));
    else args.push_back(arg);
  }
  const ProcessResult run = RunTool(args, folder);
  EXPECT_EQ(row.exit_code, run.exit_code) << run.err;
  // libavformat and libvlc may print lines of their own before the tool's.
  EXPECT_TRUE(HasLineWith(run.err, "qora-frames: ", row.message)) << run.err;
  EXPECT_EQ("", run.out);
  // Nothing is left behind.
  EXPECT_EQ(QStringList{}, QDir(folder.path()).entryList(QDir::Files));
}

INSTANTIATE_TEST_SUITE_P(
    Table, QoraFramesBadInput,
    ::testing::Values(
        BadInput{"MissingFile", {"no_such_clip.mp4"}, 2, "no such file: no_such_clip.mp4"},
        BadInput{"Folder", {"."}, 2, "not a file: ."},
        BadInput{"Unplayable", {"@random"}, 3, "cannot read "},
        BadInput{"UnreachableUrl", {"@unreachable"}, 3, "cannot read http://127.0.0.1:"},
        BadInput{"PastTheEnd", {"@bars", "--at", "60000"}, 3,
                 "--at 60000 is past the end of"},
        BadInput{"FarPastTheEnd", {"@clip10", "--at", "99999"}, 3,
                 "--at 99999 is past the end of"},
        // Inside the last frame: no frame starts at or after it.
        BadInput{"WithinTheLastFrame", {"@clip10", "--at", "9990"}, 3,
                 "--at 9990 is past the end of"},
        BadInput{"UnknownImageSuffix", {"@bars", "--out", "still.xyz"}, 1,
                 "no image format has the suffix .xyz"},
        BadInput{"NoImageSuffix", {"@bars", "--pattern", "frame_%1"}, 1, "has no image suffix"},
        BadInput{"FramePastTheEnd", {"@bars", "--frame", "76"}, 3,
                 "--frame 76 is past the end of"},
        BadInput{"FramesOfNoVideo", {"@tone", "--frame", "2"}, 3, "cannot be counted"},
        BadInput{"FrameZero", {"@bars", "--frame", "0"}, 1,
                 "--frame wants a frame number from 1, not \"0\""},
        BadInput{"FrameAndPosition", {"@bars", "--frame", "3", "--at", "100"}, 1,
                 "--at and --frame do not go together"},
        BadInput{"PositionNotANumber", {"@bars", "--at", "half"}, 1,
                 "--at wants a whole number of milliseconds, not \"half\""},
        BadInput{"NegativePosition", {"@bars", "--at", "-5"}, 1,
                 "--at wants a whole number of milliseconds"},
        BadInput{"CountZero", {"@bars", "--count", "0"}, 1,
                 "--count wants a whole number from 1 to 10000, not \"0\""},
        BadInput{"CountNotANumber", {"@bars", "--count", "3x"}, 1,
                 "--count wants a whole number from 1 to 10000, not \"3x\""},
        BadInput{"PatternWithoutMarker", {"@bars", "--pattern", "frame.png"}, 1,
                 "the pattern \"frame.png\" has no %1"},
        BadInput{"PatternAndOut", {"@bars", "--pattern", "f_%1.png", "--out", "a.png"}, 1,
                 "--pattern and --out do not go together"},
        BadInput{"MissingFolder", {"@bars", "--out", "no_such_folder/a.png"}, 1,
                 "does not exist"},
        BadInput{"NoMedia", {}, 1, "no media given"},
        BadInput{"UnknownOption", {"@bars", "--fast"}, 1, "Unknown option 'fast'"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

}  // namespace
