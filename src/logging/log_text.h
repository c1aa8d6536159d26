// Texts the host gives (player names, locations, paths) as they go into log
// messages. Such a text may hold line breaks or other control characters; in
// the log they are written escaped, so that one message always stays one
// line of the file and a host-given text cannot add lines of its own. A text
// without control characters goes in byte for byte.
#ifndef QORA_LOGGING_LOG_TEXT_H
#define QORA_LOGGING_LOG_TEXT_H

#include <string>

#include <QDebug>

namespace qora {

// True when the UTF-8 text holds a control character: C0 (below 0x20), DEL,
// or C1 (U+0080 to U+009F). A null text holds none.
bool HasControlCharacters(const char* text);

// The text with each control character written as an escape: "\t", "\n",
// "\r", "\xHH" for the other C0 characters and DEL, "\u00HH" for C1. Every
// other byte is kept, backslashes included.
std::string EscapeControlCharacters(const char* text);

// A host-given text streamed into a message: `QORA_LOG_INFO() << "uuid:" <<
// LogText(uuid)`. Goes in like a const char* item (not quoted); null stays
// an empty item. Holds the pointer only for the statement.
class LogText {
 public:
  explicit LogText(const char* text) : text_(text) {}
  explicit LogText(const std::string& text) : text_(text.c_str()) {}
  const char* text() const { return text_; }

 private:
  const char* text_;
};

QDebug operator<<(QDebug debug, const LogText& text);

}  // namespace qora

#endif  // QORA_LOGGING_LOG_TEXT_H
