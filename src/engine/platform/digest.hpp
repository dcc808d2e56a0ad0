#pragma once
// The MD5 digest, written the usual way: 32 lower-case hexadecimal characters.

#include <string>
#include <string_view>

namespace crowns::engine {

// The MD5 digest of the bytes of `bytes` (a UTF-8 text is digested as its bytes).
std::string md5_hex(std::string_view bytes);

}  // namespace crowns::engine
