/*
 * Converts text to numbers and back, and normalizes text for comparison and logging. The strict
 * parsers report bad input as an empty optional; StrToInt and StrToFloat call them and turn that
 * result into an exception, so both forms accept the same texts. The functions share no state and
 * can be called in any order.
 */
#include "platform/TextConv.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace npk {

std::optional<int32_t> StrToIntStrict(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A lone sign, "$" or "0x" ends here, which also guarantees that *first below is a real
  // character.
  if (i >= s.size()) return std::nullopt;
  int64_t value = 0;
  const char* first = s.data() + i;
  const char* last = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(first, last, value, base);
  // from_chars takes a minus sign itself, so without the check on *first "--5" would be read as 5.
  // A ptr short of last means trailing characters, as in "12a".
  if (ec != std::errc() || ptr != last || *first == '-' || *first == '+') return std::nullopt;
  if (negative) value = -value;
  // The range is checked after the sign is applied, in 64 bits: "-2147483648" passes while
  // "2147483648" does not.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<double> StrToFloatStrict(std::string_view s) {
  const std::string t = Trim(s);
  if (t.empty()) return std::nullopt;
  // from_chars would also read "inf" and "nan"; allowing only these characters keeps such words
  // out.
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' || c == 'e' ||
          c == 'E'))
      return std::nullopt;
  double value = 0;
  const char* first = t.data();
  // from_chars does not accept a leading plus, so it is skipped here.
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), value, std::chars_format::general);
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

int32_t StrToInt(std::string_view s) {
  if (const auto v = StrToIntStrict(s)) return *v;
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

double StrToFloat(std::string_view s) {
  if (const auto v = StrToFloatStrict(s)) return *v;
  throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  // Only a to z change; other bytes, such as those of UTF-8 sequences, stay as they are.
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string Trim(std::string_view s) {
  // Characters are compared as unsigned, so bytes from 0x80 up are not mistaken for control
  // characters and cut off.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

namespace {

// Fixed decimals without the C locale's separator (the process locale may
// use ",").
std::string Fixed(double value, int decimals) {
  // The largest double has 309 digits before the point, so with the two decimals used here the
  // result fits.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string NumberOfBytes(double value) {
  // Each limit belongs to the larger unit: 1023 gives "1023 bytes", 1024 gives "1.00 KB" and 1536
  // gives "1.50 KB".
  constexpr double kKB = 1024.0, kMB = 1048576.0, kGB = 1073741824.0;
  if (value < kKB) return Fixed(value, 0) + " bytes";
  if (value < kMB) return Fixed(value / kKB, 2) + " KB";
  if (value < kGB) return Fixed(value / kMB, 2) + " MB";
  return Fixed(value / kGB, 2) + " GB";
}

// Messages carry text from pages, scripts and servers: a CR or LF in them
// must not start a line of its own that reads as the control's. Control
// characters become \r, \n, \t or \xNN, and the backslash \\, so every line
// of the file is one message and the text can be read back exactly.
std::string EscapeForLog(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (const char ch : message) {
    // As a signed char, a byte from 0x80 up would be negative and pass the c < 0x20 test;
    // unsigned, it is copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // Holds the backslash, the x, two hex digits and the terminating zero: byte 0x1B becomes
          // \x1B.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace npk
