// A private sound server for tests that play sound through a working audio
// output, as a desktop's sound card: PulseAudio with a null sink, which
// takes the sound and paces it in real time as a card does. These machines
// have no sound card; without this, players meet none (ALSA finds no card).
#ifndef QORA_TESTS_SUPPORT_PULSE_SINK_H
#define QORA_TESTS_SUPPORT_PULSE_SINK_H

#include <memory>
#include <string>

namespace qora_test {

class ChildProcess;

// Starts "pulseaudio --daemonize=no -n" with only a null sink and a native
// protocol socket in a temporary folder of its own (its runtime, state and
// home folders too), and points PULSE_SERVER at it for the whole process
// once the socket is there (bounded wait), so that libvlc's PulseAudio
// output connects to it. Construct it before the engine's first player.
class PulseNullSink {
 public:
  // Throws std::runtime_error, with the server's error output, when it does
  // not come up.
  PulseNullSink();
  // Stops and reaps the server, gives PULSE_SERVER its previous value (or
  // unsets it) and removes the folder.
  ~PulseNullSink();
  PulseNullSink(const PulseNullSink&) = delete;
  PulseNullSink& operator=(const PulseNullSink&) = delete;

 private:
  std::string folder_;
  std::unique_ptr<ChildProcess> server_;
  bool had_server_ = false;
  std::string previous_server_;
};

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_PULSE_SINK_H
