// The log pipeline: one process-wide Qt message handler that filters every
// message of the process by the configured level, formats it as one line and
// hands it to the detached writer thread (queued mode) or writes it at once
// on the logging thread (direct mode, after release). Lines end in the daily
// file <log dir><log folder>/qora_sdk_yyyyMMdd.log (see log_file.h).
#ifndef QORA_LOGGING_LOG_PIPELINE_H
#define QORA_LOGGING_LOG_PIPELINE_H

#include <atomic>
#include <cstdint>

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qora {

// Installs LogMessageHandler (discarding the process's previous handler),
// cleans the log directory and logs the banner, then starts the detached
// writer thread if it is not running yet. One writer serves the process for
// its whole life, however often the pipeline starts.
void StartLogPipeline();

// Whether StartLogPipeline has run in this process (its handler may have
// been replaced since by another). Safe from any thread.
bool LogPipelineStarted();

// Qt's message handler; runs on whichever thread logs. A message below the
// level costs only the level read.
void LogMessageHandler(QtMsgType type, const QMessageLogContext& context,
                       const QString& message);

// "[yyyy-MM-dd hh:mm:ss:zzz] [thread]:[process] [file]:[line]: message",
// local time, without a line ending. The message text goes in unchanged. The
// type is accepted for the handler's signature and does not show.
QString FormatLogLine(QtMsgType type, const QMessageLogContext& context,
                      const QString& message);

// Body of the writer thread: waits for queued lines, takes all of them at
// once and writes them as one batch. Never returns.
void LogWriterLoop();

// Appends the lines in order to today's file (date at the moment of writing),
// each followed by "\r\n", creating the log folder (one level only) when it
// is missing. A folder that cannot be made or a file that cannot be written
// loses the batch (reported once, see log_file.h). Holds the file lock for
// the whole batch.
void WriteLogLines(const QStringList& lines);

// Switches to direct writing for the rest of the process: the lines still
// queued are written by the calling thread before it returns, and from then
// on every line is written by the thread that logs it.
void SetDirectLogMode();

// 0 queued writing, 1 direct writing; 0 at load, changed only by
// SetDirectLogMode and only to 1. Read without a lock by every logging
// thread, hence atomic.
extern std::atomic<int32_t> direct_mode;

// Removes the oldest log folders of the log directory, keeping the ten whose
// names sort greatest, then logs the four-line banner. Called by
// StartLogPipeline once per start, after the handler is installed.
void PrepareLogDirectory();

}  // namespace qora

#endif  // QORA_LOGGING_LOG_PIPELINE_H
