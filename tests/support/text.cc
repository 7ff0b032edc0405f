/*
 * Two stateless helpers that build strings: one formats a counter, the other escapes byte by byte.
 */
#include "support/text.h"

#include <cstdio>

namespace support {

std::string progress(unsigned n) {
  // Exactly fits the largest 32-bit n: five backspaces, ten digits and the terminating null.
  char field[16];
  std::snprintf(field, sizeof field, "\b\b\b\b\b%5u", n);
  return field;
}

std::string printable(const std::string& bytes) {
  std::string out;
  // Unsigned, so that bytes from 128 up cannot give a negative digit index.
  for (unsigned char c : bytes) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 32 || c >= 127) {
          static const char digits[] = "0123456789abcdef";
          out += "\\x";
          // High half first: byte 27 gives 1, then b.
          out += digits[c >> 4];
          out += digits[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace support
