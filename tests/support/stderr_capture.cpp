/*
 * Points file descriptor 2 at a temporary file and puts it back in Release, which the destructor
 * also calls.
 */
#include "support/stderr_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qora_test {

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  char name[] = "/tmp/qora_stderr_XXXXXX";
  file_ = mkstemp(name);
  if (file_ < 0) std::abort();
  // The open descriptor keeps the file alive without a name, so nothing is left behind.
  unlink(name);
  saved_ = dup(2);
  dup2(file_, 2);
}

StderrCapture::~StderrCapture() { Release(); }

std::string StderrCapture::Release() {
  // saved_ is -1 once released, so later calls just return the same text.
  if (saved_ < 0) return text_;
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  saved_ = -1;
  lseek(file_, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t got; (got = read(file_, buffer, sizeof buffer)) > 0;)
    text_.append(buffer, static_cast<size_t>(got));
  close(file_);
  return text_;
}

}  // namespace qora_test
