/*
 * Swaps in a Qt message handler that appends to one process-wide list, and puts the earlier
 * handler back on destruction. While it is installed, messages are not passed on to that earlier
 * handler. Creating a capture empties the shared list, so two should not overlap.
 */
#include "support/log_capture.h"

#include <QString>

#include <mutex>

namespace qora_test {

namespace {

std::mutex& CaptureMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<CapturedMessage>& Captured() {
  static std::vector<CapturedMessage> messages;
  return messages;
}

void Record(QtMsgType type, const QMessageLogContext&, const QString& text) {
  std::lock_guard<std::mutex> lock(CaptureMutex());
  Captured().push_back({type, text.toStdString()});
}

}  // namespace

LogCapture::LogCapture() : previous_(qInstallMessageHandler(Record)) { Clear(); }

LogCapture::~LogCapture() { qInstallMessageHandler(previous_); }

std::vector<CapturedMessage> LogCapture::Messages() const {
  std::lock_guard<std::mutex> lock(CaptureMutex());
  // Copied under the lock, so callers can walk the result while other threads log.
  return Captured();
}

std::vector<std::string> LogCapture::Texts() const {
  std::vector<std::string> texts;
  for (const CapturedMessage& message : Messages()) texts.push_back(message.text);
  return texts;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(CaptureMutex());
  Captured().clear();
}

}  // namespace qora_test
