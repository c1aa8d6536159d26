// The benchmark modes; each runs in a process of its own and takes the
// arguments after the mode's name.
#ifndef QORA_BENCH_MODES_H
#define QORA_BENCH_MODES_H

#include <string>
#include <vector>

namespace bench {

using Args = std::vector<std::string>;

int LogQueuedMode(const Args& args);
int LogFilteredMode(const Args& args);
int LogDirectMode(const Args& args);
int RouteMode(const Args& args);
int FirstFrameMode(const Args& args);
int CaptureMode(const Args& args);
int CaptureHandoverMode(const Args& args);
int FetchMode(const Args& args);
int StampsMode(const Args& args);
int SeekMode(const Args& args);
int StepMode(const Args& args);
int ScaleMode(const Args& args);
int CyclesMode(const Args& args);
int SoakMode(const Args& args);

}  // namespace bench

#endif  // QORA_BENCH_MODES_H
