#include "logging/log_pipeline.h"

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTextCodec>

#include "logging/local_time.h"
#include "logging/log.h"
#include "logging/log_file.h"
#include "logging/log_settings.h"
#include "platform/platform.h"

namespace qora {

std::atomic<int32_t> direct_mode{0};

namespace {

constexpr int kUtf8Mib = 106;  // the IANA number Qt's UTF-8 codec reports

// The queue between logging threads and the writer thread. The writer waits
// on cv for ever and is never joined, so the queue must outlive it: it is
// created once and never destroyed (a destroyed condition variable with a
// waiter blocks process exit).
struct LogQueue {
  // The queued lines as the file will hold them (encoded, each with its
  // "\r\n"), oldest first, no size limit; appended by logging threads,
  // taken whole by the writer or by SetDirectLogMode. Kept as bytes so that
  // the writer frees nothing the logging threads allocated: the two buffers
  // of queue and writer change places at every batch and keep their room.
  // Guarded by mutex.
  std::string lines;
  // Plain mutex, held only to append, to test for emptiness or to swap the
  // buffer out; never held together with another lock or during file work.
  std::mutex mutex;
  std::condition_variable cv;  // signalled when lines stops being empty
};

// The pipeline's process-wide state, created on first use and never
// destroyed: loggers on any thread, also during process exit, and the
// writer thread may still use it.
struct LogPipeline {
  LogQueue queue;
  // Serialises all writing to log files, so lines of two batches never
  // interleave. Recursive: a message produced while a batch is written in
  // direct mode is written by the same thread without blocking on itself.
  // Taken before the settings mutex.
  std::recursive_mutex file_lock;
  LogFile file;  // guarded by file_lock
  // Set once the handler is installed, never cleared: from then on the
  // level decides before a message is made whether it is made at all. Read
  // without a lock by every logging thread; a thread that sees it late only
  // builds a message the handler then drops.
  std::atomic<bool> filtering{false};
  // One writer thread serves the process, however often the pipeline starts.
  std::once_flag writer_started;
};

LogPipeline& ThePipeline() {
  static LogPipeline* const pipeline = new LogPipeline();
  return *pipeline;
}

constexpr int32_t kLevelOff = 7;

bool PassesLevel(QtMsgType type, int32_t level) {
  if (level == kLevelOff) return false;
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

// The parts of a line on both sides of the source file name, which are
// ASCII: "[time] [thread]:[process] [" and "]:[line]: ".
struct LineFrame {
  char head[96 + 8 + 64];
  size_t head_length = 0;
  char tail[32];
  size_t tail_length = 0;
};

void Put(char* out, size_t* length, const char* text, size_t size) {
  std::memcpy(out + *length, text, size);
  *length += size;
}

void MakeLineFrame(const QMessageLogContext& context, LineFrame* frame) {
  const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
  RefreshLineCache(now_ms / 1000);
  const int millisecond = static_cast<int>(now_ms % 1000);
  const char millis[5] = {static_cast<char>('0' + millisecond / 100),
                          static_cast<char>('0' + millisecond / 10 % 10),
                          static_cast<char>('0' + millisecond % 10), ']', ' '};
  Put(frame->head, &frame->head_length, line_cache.time_text,
      static_cast<size_t>(line_cache.time_length));
  Put(frame->head, &frame->head_length, millis, sizeof millis);
  Put(frame->head, &frame->head_length, line_cache.ids_text,
      static_cast<size_t>(line_cache.ids_length));

  Put(frame->tail, &frame->tail_length, "]:[", 3);
  const auto digits = std::to_chars(frame->tail + frame->tail_length,
                                    frame->tail + sizeof(frame->tail) - 3,
                                    context.line);
  frame->tail_length = static_cast<size_t>(digits.ptr - frame->tail);
  Put(frame->tail, &frame->tail_length, "]: ", 3);
}

QString SourceFileName(const char* file) {
  if (file == nullptr || *file == '\0') return QString();
  return QFileInfo(QString::fromLatin1(file)).fileName();
}

// The bytes of one line on its way to the queue or the file: on the stack,
// on the heap only when the line is long.
class LineBytes {
 public:
  void append(const char* bytes, size_t size) {
    if (!on_heap_ && size_ + size <= sizeof stack_) {
      std::memcpy(stack_ + size_, bytes, size);
      size_ += size;
      return;
    }
    if (!on_heap_) {
      heap_.assign(stack_, size_);
      on_heap_ = true;
    }
    heap_.append(bytes, size);
  }
  const char* data() const { return on_heap_ ? heap_.data() : stack_; }
  size_t size() const { return on_heap_ ? heap_.size() : size_; }

 private:
  char stack_[512];
  size_t size_ = 0;
  bool on_heap_ = false;
  std::string heap_;
};

// Appends the text in the locale's encoding, as a text stream on the file
// would write it. Typical lines are ASCII, which UTF-8 keeps byte for byte;
// the codec converts only what follows the first other character.
template <typename Bytes>
void AppendEncoded(Bytes& out, const QString& text) {
  const QTextCodec* codec = QTextCodec::codecForLocale();
  if (codec == nullptr || codec->mibEnum() != kUtf8Mib) {
    const QByteArray bytes = text.toLocal8Bit();
    out.append(bytes.constData(), static_cast<size_t>(bytes.size()));
    return;
  }
  const QChar* chars = text.constData();
  const int size = text.size();
  int at = 0;
  while (at < size) {
    char chunk[256];
    size_t length = 0;
    while (at < size && length < sizeof chunk && chars[at].unicode() < 0x80) {
      chunk[length++] = static_cast<char>(chars[at++].unicode());
    }
    out.append(chunk, length);
    if (at < size && chars[at].unicode() >= 0x80) {
      const QByteArray rest = codec->fromUnicode(chars + at, size - at);
      out.append(rest.constData(), static_cast<size_t>(rest.size()));
      return;
    }
  }
}

// The line of one message as the file holds it, line ending included.
void AppendEncodedLine(LineBytes& out, const QMessageLogContext& context,
                       const QString& message) {
  LineFrame frame;
  MakeLineFrame(context, &frame);
  out.append(frame.head, frame.head_length);
  if (context.file != nullptr && *context.file != '\0') {
    AppendEncoded(out, SourceFileName(context.file));
  }
  out.append(frame.tail, frame.tail_length);
  AppendEncoded(out, message);
  out.append("\r\n", 2);
}

QString LogFolderPath() {
  const LogSettings& settings = LogSettings::Instance();
  return settings.GetLogDir() + settings.GetLogFolder() + QLatin1Char('/');
}

// Appends encoded lines to today's file under the file lock.
void WriteEncodedLines(const char* bytes, size_t size) {
  LogPipeline& pipeline = ThePipeline();
  std::lock_guard<std::recursive_mutex> file_lock(pipeline.file_lock);
  pipeline.file.Append(LogFolderPath(), bytes, size);
}

}  // namespace

bool LogWanted(QtMsgType type) {
  const int32_t level = LogSettings::Instance().GetLevel();
  // Off is off wherever the messages would go: without a log folder they
  // reach the process's own handler, which writes to standard error.
  if (level == kLevelOff) return false;
  return !ThePipeline().filtering.load(std::memory_order_relaxed) || PassesLevel(type, level);
}

bool LogPipelineStarted() { return ThePipeline().filtering.load(); }

QString FormatLogLine(QtMsgType /*type*/, const QMessageLogContext& context,
                      const QString& message) {
  LineFrame frame;
  MakeLineFrame(context, &frame);
  const QString file_name = SourceFileName(context.file);
  QString line;
  line.reserve(static_cast<int>(frame.head_length + frame.tail_length) +
               file_name.size() + message.size());
  line.append(QLatin1String(frame.head, static_cast<int>(frame.head_length)));
  line.append(file_name);
  line.append(QLatin1String(frame.tail, static_cast<int>(frame.tail_length)));
  line.append(message);
  return line;
}

void LogMessageHandler(QtMsgType type, const QMessageLogContext& context,
                       const QString& message) {
  if (!PassesLevel(type, LogSettings::Instance().GetLevel())) return;
  LineBytes line;
  AppendEncodedLine(line, context, message);

  if (direct_mode.load() == 1) {
    WriteEncodedLines(line.data(), line.size());
    return;
  }
  LogQueue& queue = ThePipeline().queue;
  bool was_empty = false;
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    was_empty = queue.lines.empty();
    queue.lines.append(line.data(), line.size());
  }
  // The writer waits only while the queue is empty: whoever ends that wakes it.
  if (was_empty) queue.cv.notify_one();
}

void LogWriterLoop() {
  LogQueue& queue = ThePipeline().queue;
  std::string batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(queue.mutex);
      queue.cv.wait(lock, [&queue] { return !queue.lines.empty(); });
      batch.swap(queue.lines);
    }
    WriteEncodedLines(batch.data(), batch.size());
    batch.clear();
  }
}

void WriteLogLines(const QStringList& lines) {
  std::string bytes;
  for (const QString& line : lines) {
    AppendEncoded(bytes, line);
    bytes.append("\r\n", 2);
  }
  WriteEncodedLines(bytes.data(), bytes.size());
}

void SetDirectLogMode() {
  if (direct_mode.load() == 1) return;
  direct_mode.exchange(1);

  LogQueue& queue = ThePipeline().queue;
  std::string drained;
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    drained.swap(queue.lines);
  }
  if (!drained.empty()) WriteEncodedLines(drained.data(), drained.size());
}

void StartLogPipeline() {
  LogPipeline& pipeline = ThePipeline();
  qInstallMessageHandler(LogMessageHandler);
  pipeline.filtering.store(true);
  PrepareLogDirectory();
  std::call_once(pipeline.writer_started,
                 [] { std::thread(LogWriterLoop).detach(); });
}

}  // namespace qora
