/*
 * Turns hexadecimal text into bit text: HexDigit reports a wrong character as -1, which the
 * wrapper under HexToBitText turns into zero.
 */
#include "net/BinHexTools.h"

#include <algorithm>

namespace npk {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

namespace {

int HexDigitValue(char c) {
  return std::max(0, HexDigit(c));  // not a digit: four zero bits
}

}  // namespace

std::string HexToBitText(std::string_view hex) {
  // Zeros are dropped as digits, not as bits: "01" gives "0001", not "1".
  size_t first = 0;
  while (first < hex.size() && hex[first] == '0') ++first;
  std::string bits;
  bits.reserve((hex.size() - first) * 4);
  for (size_t i = first; i < hex.size(); ++i) {
    const int v = HexDigitValue(hex[i]);
    for (int bit = 3; bit >= 0; --bit) bits.push_back((v >> bit) & 1 ? '1' : '0');
  }
  return bits;
}

}  // namespace npk
