/*
 * Finds control characters in UTF-8 text and rewrites them as visible escapes. The stream operator
 * scans first and builds an escaped copy only when the scan finds something; both walks use the
 * same byte tests, so they agree on what counts.
 */
#include "logging/log_text.h"

#include <cstdio>

namespace qora {

namespace {

// The second byte of a C1 character's UTF-8 form, whose first byte is 0xC2.
bool IsC1Tail(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

bool IsC0OrDelete(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

bool HasControlCharacters(const char* text) {
  if (text == nullptr) return false;
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
       *at != 0; ++at) {
    // at[1] is at worst the terminating zero, which is no C1 tail, so a text ending in 0xC2 is not
    // read past its end.
    if (IsC0OrDelete(*at) || (*at == 0xC2 && IsC1Tail(at[1]))) return true;
  }
  return false;
}

std::string EscapeControlCharacters(const char* text) {
  std::string escaped;
  if (text == nullptr) return escaped;
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
       *at != 0; ++at) {
    char code[8];
    if (*at == '\t') {
      escaped += "\\t";
    } else if (*at == '\n') {
      escaped += "\\n";
    } else if (*at == '\r') {
      escaped += "\\r";
    } else if (IsC0OrDelete(*at)) {
      std::snprintf(code, sizeof code, "\\x%02X", *at);
      escaped += code;
    } else if (*at == 0xC2 && IsC1Tail(at[1])) {
      ++at;
      std::snprintf(code, sizeof code, "\\u00%02X", *at);
      escaped += code;
    } else {
      escaped += static_cast<char>(*at);
    }
  }
  return escaped;
}

QDebug operator<<(QDebug debug, const LogText& text) {
  if (!HasControlCharacters(text.text())) return debug << text.text();
  return debug << EscapeControlCharacters(text.text()).c_str();
}

}  // namespace qora
