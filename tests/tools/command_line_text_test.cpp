// The texts the programs print without doing anything else (--help,
// --version): on a machine without a display, as a packager's build (the
// man pages are made from them) or a user over ssh runs them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

struct TextCase {
  const char* name;
  std::vector<std::string> argv;
  const char* expected;  // part of standard output
};

class CommandLineText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CommandLineText, PrintedWithoutADisplay) {
  // Nothing a windowing platform could connect to.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  const qora_test::ProcessResult run = qora_test::RunProcess(GetParam().argv);
  EXPECT_EQ(0, run.exit_code) << run.err;
  EXPECT_NE(std::string::npos, run.out.find(GetParam().expected)) << run.out;
  EXPECT_EQ("", run.err);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CommandLineText,
    ::testing::Values(
        TextCase{"PlayerHelp", {QORA_PLAYER_PATH, "--help"}, "--print-status"},
        TextCase{"PlayerShortHelp", {QORA_PLAYER_PATH, "-h"}, "--quit-after"},
        TextCase{"PlayerHelpAfterMedia", {QORA_PLAYER_PATH, "clip.mp4", "--help"}, "[media]"},
        TextCase{"PlayerVersion", {QORA_PLAYER_PATH, "--version"}, "qora-player 1.0.0"},
        TextCase{"FramesVersion", {QORA_FRAMES_PATH, "--version"}, "qora-frames 1.0.0"},
        TextCase{"MinimalHostHelp", {QORA_MINIMAL_HOST_PATH, "--help"}, "Usage:"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
