// qora-player: the example player and a reference host. It uses the library
// only through qora_sdk.h and links libqora_sdk.so.
//
//   qora-player [media]            plays a path or a location at once
//   qora-player --print-status     also echoes the status line on stdout
//   qora-player --help | --version needs no display
// SIGINT and SIGTERM close it as its window's close button does.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

#ifndef _WIN32
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "player_window.h"

#ifndef _WIN32
namespace {

int signal_pipe[2] = {-1, -1};

void OnQuitSignal(int) {
  const char byte = 1;
  (void)!write(signal_pipe[1], &byte, 1);
}

// SIGINT and SIGTERM close the window like its close button, so the engine
// and its players are shut down in order (Ctrl+C in a terminal, a test).
void CloseOnQuitSignals(QWidget* window) {
  if (pipe2(signal_pipe, O_CLOEXEC) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char byte;
    (void)!read(signal_pipe[0], &byte, 1);
    window->close();
  });
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace
#endif

#if !defined(_WIN32) && !defined(__APPLE__)
namespace {

// Whether the user named Qt's platform on the command line.
bool PlatformChosen(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
      return true;
  return false;
}

}  // namespace
#endif

namespace {

// Whether the command line asks for --help or --version, which print a text
// and end before any window is made. Arguments after "--" are media.
bool AsksOnlyForText(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) return false;
    for (const char* text : {"-h", "--help", "--help-all", "-?", "-v", "--version"})
      if (std::strcmp(arg, text) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version answer without a display: a QApplication would
  // need one (Qt's xcb platform aborts without it), a QCoreApplication not.
  std::unique_ptr<QCoreApplication> app;
  if (AsksOnlyForText(argc, argv)) {
    app = std::make_unique<QCoreApplication>(argc, argv);
  } else {
#if !defined(_WIN32) && !defined(__APPLE__)
    // libvlc 3 draws into X11 windows only: on a Wayland desktop the video
    // area's window must be an X11 one, so the player runs through XWayland
    // unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !PlatformChosen(argc, argv))
      qputenv("QT_QPA_PLATFORM", "xcb");
#endif
    app = std::make_unique<QApplication>(argc, argv);
  }
  QCoreApplication::setApplicationName("qora-player");
  QCoreApplication::setApplicationVersion(QORA_SDK_VERSION);

  QCommandLineParser parser;
  parser.setApplicationDescription("Example player of the qora_sdk engine.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("media", "Path or location (http://, rtsp://...) to play.",
                               "[media]");
  const QCommandLineOption print_status(
      "print-status", "Print the status line, the time shown beside the seek bar and the "
                      "video area's screen rectangle on standard output whenever they change.");
  const QCommandLineOption quit_after("quit-after", "Close the window after <ms> milliseconds.",
                                      "ms");
  parser.addOptions({print_status, quit_after});
  parser.process(*app);  // ends the process for --help, --version and bad options
  if (qobject_cast<QApplication*>(app.get()) == nullptr) return 1;

  PlayerOptions options;
  options.print_status = parser.isSet(print_status);
#ifndef _WIN32
  // The library prints a line on standard output for every frame it sees
  // on screen; the player's own output (--print-status) keeps standard
  // output to itself and the library's lines go nowhere.
  std::fflush(stdout);
  const int own_stdout = dup(STDOUT_FILENO);
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (own_stdout >= 0 && nowhere >= 0 && dup2(nowhere, STDOUT_FILENO) >= 0)
    options.out = fdopen(own_stdout, "w");
  if (nowhere >= 0) close(nowhere);
#endif
  if (!parser.positionalArguments().isEmpty()) options.media = parser.positionalArguments().first();

  PlayerWindow window(options);
  const QString log_file = window.StartLogging();
  std::fprintf(stderr, "qora-player: log file %s\n", log_file.toLocal8Bit().constData());
  window.resize(640, 480);
  window.show();
#ifndef _WIN32
  CloseOnQuitSignals(&window);
#endif

  if (!options.media.isEmpty()) {
    const QFileInfo file(options.media);
    const QString location = file.exists() ? file.absoluteFilePath() : options.media;
    // Once the window exists on screen, so that its video area has an X11
    // window for the canvas.
    QTimer::singleShot(0, &window, [&window, location] { window.OpenLocation(location); });
  }
  if (parser.isSet(quit_after)) {
    bool ok = false;
    const int ms = parser.value(quit_after).toInt(&ok);
    if (!ok || ms < 0) {
      std::fprintf(stderr, "qora-player: --quit-after wants milliseconds\n");
      return 1;
    }
    QTimer::singleShot(ms, &window, &QWidget::close);
  }
  return app->exec();
}
