#include "logging/log_pipeline.h"

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include "logging/log_settings.h"
#include "platform/platform.h"

namespace qora {

std::atomic<int32_t> direct_mode{0};

namespace {

// The queue between logging threads and writer threads. Writer threads wait
// on cv for ever and are never joined, so the queue must outlive every one of
// them: it is created once and never destroyed (a destroyed condition
// variable with a waiter blocks process exit).
struct LogQueue {
  // Oldest first, no size limit; appended by logging threads, taken whole
  // by a writer or by SetDirectLogMode. Guarded by mutex.
  QStringList lines;
  // Plain mutex, held only to append, to test for emptiness or to swap the
  // list out; never held together with another lock or during file work.
  std::mutex mutex;
  std::condition_variable cv;  // signalled after each append
};

LogQueue& TheLogQueue() {
  static LogQueue* const queue = new LogQueue();
  return *queue;
}

// Serialises all writing to log files, so lines of two batches never
// interleave. Recursive: a message produced while a batch is written in
// direct mode is written by the same thread without blocking on itself.
// Taken before the settings mutex. Never destroyed, like the queue.
std::recursive_mutex& LogFileLock() {
  static std::recursive_mutex* const lock = new std::recursive_mutex();
  return *lock;
}

bool PassesLevel(QtMsgType type, int32_t level) {
  if (level == 7) return false;
  switch (type) {
    case QtDebugMsg:
      return level == 6;
    case QtInfoMsg:
      return level >= 3;
    case QtWarningMsg:
      return level >= 2;
    case QtCriticalMsg:
      return level >= 0;
    case QtFatalMsg:
      return level >= 1;
  }
  return true;  // a type Qt may add later is always written
}

// Per-thread pieces of a line that change rarely: the thread and process
// numbers (fixed for the thread) and the date-and-second text (changes once
// a second). Formatting the time through QDateTime for every message costs
// several microseconds on the logging thread; this keeps it to a clock read.
// Plain bytes only, so the cache has no destructor and stays usable for
// messages logged while the thread's other thread-locals are torn down.
struct LineCache {
  int64_t second = -1;   // epoch second that time_text was made for
  char time_text[96];    // "[yyyy-MM-dd hh:mm:ss:"
  int time_length = 0;
  char ids_text[64];     // "[thread]:[process] ["
  int ids_length = 0;    // 0 until filled on the thread's first line
};

thread_local LineCache line_cache;

void LocalTime(std::time_t seconds, std::tm* parts) {
#if defined(_WIN32)
  localtime_s(parts, &seconds);
#else
  localtime_r(&seconds, parts);
#endif
}

template <typename Number>
void AppendDecimal(QString& line, Number value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof(digits), value);
  line.append(QLatin1String(digits, static_cast<int>(result.ptr - digits)));
}

void RefreshLineCache(int64_t second) {
  if (line_cache.ids_length == 0) {
    const int length = std::snprintf(
        line_cache.ids_text, sizeof(line_cache.ids_text), "[%u]:[%lld] [",
        static_cast<unsigned>(platform::CurrentThreadNumber()),
        static_cast<long long>(QCoreApplication::applicationPid()));
    line_cache.ids_length = length > 0 ? length : 0;
  }
  if (second != line_cache.second) {
    std::tm parts{};
    LocalTime(static_cast<std::time_t>(second), &parts);
    const int length = std::snprintf(
        line_cache.time_text, sizeof(line_cache.time_text),
        "[%04d-%02d-%02d %02d:%02d:%02d:", parts.tm_year + 1900,
        parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
        parts.tm_sec);
    line_cache.time_length = length > 0 ? length : 0;
    line_cache.second = second;
  }
}

QString SourceFileName(const char* file) {
  if (file == nullptr || *file == '\0') return QString();
  return QFileInfo(QString::fromLatin1(file)).fileName();
}

QString LogFolderPath() {
  const LogSettings& settings = LogSettings::Instance();
  return settings.GetLogDir() + settings.GetLogFolder() + QLatin1Char('/');
}

}  // namespace

QString FormatLogLine(QtMsgType /*type*/, const QMessageLogContext& context,
                      const QString& message) {
  const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
  const int64_t second = now_ms / 1000;
  const int millisecond = static_cast<int>(now_ms % 1000);
  RefreshLineCache(second);

  const QString file_name = SourceFileName(context.file);
  const char millis[3] = {static_cast<char>('0' + millisecond / 100),
                          static_cast<char>('0' + millisecond / 10 % 10),
                          static_cast<char>('0' + millisecond % 10)};

  QString line;
  line.reserve(line_cache.time_length + line_cache.ids_length +
               file_name.size() + message.size() + 24);
  line.append(QLatin1String(line_cache.time_text, line_cache.time_length));
  line.append(QLatin1String(millis, 3));
  line.append(QLatin1String("] "));
  line.append(QLatin1String(line_cache.ids_text, line_cache.ids_length));
  line.append(file_name);
  line.append(QLatin1String("]:["));
  AppendDecimal(line, context.line);
  line.append(QLatin1String("]: "));
  line.append(message);
  return line;
}

void LogMessageHandler(QtMsgType type, const QMessageLogContext& context,
                       const QString& message) {
  if (!PassesLevel(type, LogSettings::Instance().GetLevel())) return;
  const QString line = FormatLogLine(type, context, message);

  if (direct_mode.load() == 1) {
    WriteLogLines(QStringList{line});
    return;
  }
  LogQueue& queue = TheLogQueue();
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.lines.append(line);
  }
  queue.cv.notify_one();
}

void LogWriterLoop() {
  LogQueue& queue = TheLogQueue();
  for (;;) {
    QStringList batch;
    {
      std::unique_lock<std::mutex> lock(queue.mutex);
      queue.cv.wait(lock, [&queue] { return !queue.lines.isEmpty(); });
      batch.swap(queue.lines);
    }
    WriteLogLines(batch);
  }
}

void WriteLogLines(const QStringList& lines) {
  std::lock_guard<std::recursive_mutex> file_lock(LogFileLock());

  const QString folder_path = LogFolderPath();
  if (!QFileInfo::exists(folder_path)) QDir().mkdir(folder_path);

  QFile file(folder_path + QLatin1String("qora_sdk_") +
             QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
             QLatin1String(".log"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;

  QTextStream stream(&file);
  for (const QString& line : lines) {
    stream << line << QLatin1String("\r\n");
  }
  stream.flush();
  file.close();
}

void SetDirectLogMode() {
  if (direct_mode.load() == 1) return;
  direct_mode.exchange(1);

  LogQueue& queue = TheLogQueue();
  QStringList drained;
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    drained.swap(queue.lines);
  }
  if (!drained.isEmpty()) WriteLogLines(drained);
}

void StartLogPipeline() {
  qInstallMessageHandler(LogMessageHandler);
  PrepareLogDirectory();
  std::thread(LogWriterLoop).detach();
}

}  // namespace qora
