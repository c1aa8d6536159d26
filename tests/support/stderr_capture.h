// Standard error pointed at a file until Release, which returns what was
// written meanwhile: for tests that check that nothing reaches the
// terminal. Checks wait for Release: a failure message printed while it is
// held would land in the file.
#ifndef QORA_TESTS_SUPPORT_STDERR_CAPTURE_H
#define QORA_TESTS_SUPPORT_STDERR_CAPTURE_H

#include <string>

namespace qora_test {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string Release();

 private:
  int file_ = -1;
  int saved_ = -1;
  std::string text_;
};

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_STDERR_CAPTURE_H
