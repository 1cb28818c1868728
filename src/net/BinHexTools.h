// Hexadecimal text to a text of bits, as the camera set of a stream URL is read.
#pragma once

#include <string>
#include <string_view>

namespace npk {

// Leading '0' characters are dropped; every other character becomes four bits,
// most significant first: hexadecimal digits (either case) by value, anything
// else as "0000". "1A" -> "00011010", "000" -> "".
std::string HexToBitText(std::string_view hex);

// The value of one hexadecimal digit (either case); -1 for any other character.
int HexDigit(char c);

}  // namespace npk
