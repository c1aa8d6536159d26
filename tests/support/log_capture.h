// Records every message that goes through Qt's message logger while alive,
// so a test can check which lines an operation logs and at which level.
#ifndef QORA_TESTS_SUPPORT_LOG_CAPTURE_H
#define QORA_TESTS_SUPPORT_LOG_CAPTURE_H

#include <QtGlobal>

#include <string>
#include <vector>

namespace qora_test {

struct CapturedMessage {
  QtMsgType type;
  std::string text;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedMessage> Messages() const;
  // Texts only, in order.
  std::vector<std::string> Texts() const;
  void Clear();

 private:
  QtMessageHandler previous_;
};

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_LOG_CAPTURE_H
