#include "engine/platform/digest.hpp"

#include <array>
#include <stdexcept>

#include <openssl/evp.h>

namespace crowns::engine {

std::string md5_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // EVP_Digest only fails when the crypto library has no MD5 at all (a FIPS-only build),
  // which no retry can mend; the program cannot identify the device without it.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 || size != 16) {
    throw std::runtime_error("the crypto library gives no MD5 digest");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

}  // namespace crowns::engine
