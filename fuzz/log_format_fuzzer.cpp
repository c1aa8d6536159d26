// The system's own log lines: any message text, source file, line and
// function go through FormatLogLine, and any folder text through the
// normalisation of log and configuration folders.
#include <QMessageLogContext>
#include <QString>

#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "logging/log_pipeline.h"
#include "logging/log_settings.h"
#include "logging/log_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qora_fuzz::FuzzInput input(data, size);
  bool has_file = false, has_function = false;
  const std::string file = input.Text(&has_file);
  const std::string function = input.Text(&has_function);
  const int line = static_cast<int>(input.Number());
  const QtMsgType type = static_cast<QtMsgType>(input.Byte() % 5);
  const QString message = QString::fromUtf8(input.Text().c_str());
  const QMessageLogContext context(has_file ? file.c_str() : nullptr, line,
                                   has_function ? function.c_str() : nullptr, nullptr);
  const QString formatted = qora::FormatLogLine(type, context, message);
  if (!formatted.endsWith(message)) __builtin_trap();  // the message goes in unchanged

  // Host-given texts: escaped, they hold no control character any more; a
  // text without one is kept byte for byte.
  const std::string host_text = input.Text();
  const std::string escaped = qora::EscapeControlCharacters(host_text.c_str());
  if (qora::HasControlCharacters(escaped.c_str())) __builtin_trap();
  if (!qora::HasControlCharacters(host_text.c_str()) &&
      escaped != host_text)
    __builtin_trap();

  const QString folder = QString::fromUtf8(input.Text().c_str());
  const QString normal = qora::NormalizeDirPath(folder);
  if (!folder.isEmpty() && !normal.endsWith('/')) __builtin_trap();
  if (normal.contains('\\')) __builtin_trap();
  return 0;
}
