// Text and number conversions with the rules the control's settings and the
// camera comments rely on. Pure: no locale, ASCII only.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace npk {

// Decimal integer with optional leading blanks and sign; "$1F" and "0x1F" read as
// hexadecimal. Trailing characters, an empty text or a value outside 32 bits: none.
std::optional<int32_t> StrToIntStrict(std::string_view s);

// Decimal number with "." as separator and an optional exponent; blanks around it
// allowed. Anything else (including inf and nan): none.
std::optional<double> StrToFloatStrict(std::string_view s);

// A text that does not convert to the number asked for; what() is the message
// the user sees ("'x' is not a valid integer value").
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// StrToIntStrict and StrToFloatStrict that throw EConvertError.
int32_t StrToInt(std::string_view s);
double StrToFloat(std::string_view s);

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Removes leading and trailing characters up to and including ' ' (blanks and
// control characters).
std::string Trim(std::string_view s);
// Text from pages, scripts and servers as one line of a log or a terminal:
// control characters as \r, \n, \t or \xNN, the backslash as \\.
std::string EscapeForLog(std::string_view message);

// Case-insensitive (ASCII) comparison.
bool SameText(std::string_view a, std::string_view b);

// A byte count in powers of 1024: "%.0f bytes", "%.2f KB", "%.2f MB" or
// "%.2f GB", always with "." as decimal separator.
std::string NumberOfBytes(double value);

}  // namespace npk
