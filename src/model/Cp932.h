// Conversion between the lesson texts (code page 932 bytes) and UTF-8.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace svk {

// A character that code page 932 cannot hold, or input that is not UTF-8.
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Code page 932 bytes to UTF-8; a byte (or byte pair) that does not convert
// becomes U+FFFD.
std::string cp932ToUtf8(std::string_view cp932);

// UTF-8 to code page 932; throws EncodingError naming the first character
// that cannot be converted.
std::string utf8ToCp932(std::string_view utf8);

} // namespace svk
