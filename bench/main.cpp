// qora_bench <mode> [arguments]: runs one benchmark mode in this process and
// appends its samples to the file named by QORA_BENCH_OUT. run_bench.py
// starts the modes, alternates them with their references and prints the
// table.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modes.h"

namespace {

struct Mode {
  const char* name;
  int (*run)(const bench::Args&);
};

const Mode kModes[] = {
    {"log-queued", bench::LogQueuedMode},
    {"log-filtered", bench::LogFilteredMode},
    {"log-direct", bench::LogDirectMode},
    {"route", bench::RouteMode},
    {"first-frame", bench::FirstFrameMode},
    {"capture", bench::CaptureMode},
    {"capture-handover", bench::CaptureHandoverMode},
    {"fetch", bench::FetchMode},
    {"stamps", bench::StampsMode},
    {"seek", bench::SeekMode},
    {"step", bench::StepMode},
    {"scale", bench::ScaleMode},
    {"cycles", bench::CyclesMode},
    {"soak", bench::SoakMode},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    for (const Mode& mode : kModes) {
      if (std::strcmp(argv[1], mode.name) == 0)
        return mode.run(bench::Args(argv + 2, argv + argc));
    }
  }
  std::fprintf(stderr, "usage: qora_bench <mode> [arguments]; modes:");
  for (const Mode& mode : kModes) std::fprintf(stderr, " %s", mode.name);
  std::fprintf(stderr, "\n");
  return 2;
}
