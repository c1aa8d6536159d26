/*
 * Reads a log folder in stages: bytes of the daily files, then lines, then the message part of
 * each line. The wait at the end repeats that whole chain on each poll, so it also sees a daily
 * file created while it waits.
 */
#include "support/log_files.h"

#include <chrono>
#include <thread>

#include <QDate>
#include <QDir>
#include <QFile>

namespace qora_test {

qora::EngineConfig LogsFolderConfig(const std::string& log_dir) {
  qora::EngineConfig config{};
  config.app_id = "demo-app";
  config.log_folder = "logs";
  config.config_dir = "";
  config.log_dir = log_dir.c_str();
  config.log_level = 6;
  return config;
}

QString TodayLogFileName() {
  return QStringLiteral("qora_sdk_") +
         QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
         QStringLiteral(".log");
}

QByteArray ReadLogBytes(const QString& folder) {
  QByteArray bytes;
  const QStringList names =
      QDir(folder).entryList({QStringLiteral("qora_sdk_*.log")}, QDir::Files,
                             QDir::Name);
  for (const QString& name : names) {
    QFile file(QDir(folder).filePath(name));
    if (file.open(QIODevice::ReadOnly)) bytes += file.readAll();
  }
  return bytes;
}

QStringList ReadLogLines(const QString& folder) {
  QStringList lines = QString::fromUtf8(ReadLogBytes(folder))
                          .split(QStringLiteral("\r\n"));
  // "a\r\nb\r\n" splits into "a", "b" and an empty piece. Empty input splits into one empty piece,
  // so a folder without logs gives an empty list.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QString MessageOf(const QString& line) {
  const QString marker = QStringLiteral("]: ");
  const int at = line.indexOf(marker);
  // Cuts at the first marker, so a later "]: " stays in the message. A line without one gives a
  // null string, which keeps messages and lines at matching indexes.
  return at < 0 ? QString() : line.mid(at + marker.size());
}

QStringList ReadLogMessages(const QString& folder) {
  QStringList messages;
  for (const QString& line : ReadLogLines(folder)) {
    messages.append(MessageOf(line));
  }
  return messages;
}

bool WaitForLogMessage(const QString& folder, const QString& message,
                       int count) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    // Checked before the deadline, so a line already there is found on the first pass; extra
    // copies beyond `count` are fine.
    if (ReadLogMessages(folder).count(message) >= count) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace qora_test
