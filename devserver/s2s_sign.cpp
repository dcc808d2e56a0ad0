/*
 * Turns callback fields into a signed query and takes a received one apart again. On the way out,
 * signed_query builds the text with unsigned_query, has Key::sign sign exactly those bytes and
 * appends the result. On the way in, parse_query splits the raw text and hands back the covered
 * bytes undecoded; it checks no signature itself, so the caller picks a key by the parsed key_id
 * and passes signed_bytes and signature to Key::verify. Failures of reading come back as an empty
 * optional, an empty string or false, while failing to generate a key throws.
 */
#include "devserver/s2s_sign.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace crowns::devserver::s2s {

// ---- base64url ---------------------------------------------------------------------------

namespace {
// The position of a character is its six-bit value, so sextet must stay the exact inverse. With
// '-' and '_' as the last two, the text needs no escaping in a query.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Gives -1 for everything outside the alphabet, '=' included, so padded text is refused.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}
}  // namespace

std::string base64url(std::string_view bytes) {
  std::string out;
  // Exact length without padding: 1 byte gives 6/3 = 2 characters, 2 give 10/3 = 3, and 3 give
  // 14/3 = 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts keep a byte of 0x80 or more from sign-extending over its neighbours. "Man" packs
    // to 0x4D616E, which splits into 19, 22, 5, 46 and so "TWFu".
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // A tail is padded with zero bits up to the next six: the single byte 'M' gives 19 and 16, "TQ".
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> from_base64url(std::string_view text) {
  // One character left over after groups of four carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (const char c : text) {
    const int v = sextet(c);
    if (v < 0) return std::nullopt;
    // Old high bits simply fall off the unsigned value; at most 12 low bits matter here. For "TQ"
    // it reaches 1232 with 12 bits, gives out 1232 >> 4 = 77, 'M', and keeps four zero bits.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // The bits left over must be zero, so that each byte string has one text.
  if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// ---- Key ---------------------------------------------------------------------------------

struct Key::Impl {
  // Owned here, so the early returns of the readers below free a key that was read but rejected.
  // Freeing null does nothing.
  EVP_PKEY* pkey = nullptr;
  // Tells sign and private_pem whether they may go on, since the handle's type is the same for
  // both kinds of key.
  bool has_private = false;
  ~Impl() { EVP_PKEY_free(pkey); }
};

Key::Key(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header, because unique_ptr can delete an Impl only where it is
// complete.
Key::~Key() = default;
// The source is left with a null impl_, so nothing but assignment or destruction may follow on it.
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

Key Key::generate() {
  auto impl = std::make_unique<Impl>();
  impl->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!impl->pkey) throw std::runtime_error("cannot make a P-256 key");
  impl->has_private = true;
  return Key(std::move(impl));
}

namespace {

// Owns an OpenSSL memory BIO. Built from text it reads the caller's bytes in place, so they must
// outlive it; built without, it collects what is written.
struct Bio {
  BIO* b;
  explicit Bio(std::string_view text) : b(BIO_new_mem_buf(text.data(), static_cast<int>(text.size()))) {}
  Bio() : b(BIO_new(BIO_s_mem())) {}
  ~Bio() { BIO_free(b); }
  std::string str() const {
    char* p = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied out before the
    // destructor frees it.
    const long n = BIO_get_mem_data(b, &p);
    return n > 0 ? std::string(p, static_cast<std::size_t>(n)) : std::string();
  }
};

// PEM can hold RSA keys or other curves, so both the key type and the group are checked. OpenSSL
// reports P-256 under the name prime256v1.
bool is_p256(EVP_PKEY* k) {
  if (EVP_PKEY_base_id(k) != EVP_PKEY_EC) return false;
  std::array<char, 64> name{};
  std::size_t len = 0;
  if (EVP_PKEY_get_utf8_string_param(k, "group", name.data(), name.size(), &len) != 1) return false;
  return std::string_view(name.data(), len) == "prime256v1";
}

}  // namespace

std::optional<Key> Key::from_private_pem(std::string_view pem) {
  Bio bio(pem);
  auto impl = std::make_unique<Impl>();
  impl->pkey = PEM_read_bio_PrivateKey(bio.b, nullptr, nullptr, nullptr);
  if (!impl->pkey || !is_p256(impl->pkey)) return std::nullopt;
  impl->has_private = true;
  return Key(std::move(impl));
}

std::optional<Key> Key::from_public_pem(std::string_view pem) {
  Bio bio(pem);
  auto impl = std::make_unique<Impl>();
  impl->pkey = PEM_read_bio_PUBKEY(bio.b, nullptr, nullptr, nullptr);
  if (!impl->pkey || !is_p256(impl->pkey)) return std::nullopt;
  return Key(std::move(impl));
}

std::string Key::private_pem() const {
  if (!impl_->has_private) return {};
  Bio bio;
  // The null cipher means the PEM is written unencrypted.
  if (PEM_write_bio_PrivateKey(bio.b, impl_->pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
  return bio.str();
}

std::string Key::public_pem() const {
  Bio bio;
  if (PEM_write_bio_PUBKEY(bio.b, impl_->pkey) != 1) return {};
  return bio.str();
}

// The first EVP_DigestSign call, with no buffer, only asks for the largest size; the second signs
// and sets len to the real one, which varies with DER, so len and not der.size() bounds the text.
// ECDSA normally draws a fresh random number, so two signatures of the same data differ and can't
// be compared as text.
std::string Key::sign(std::string_view data) const {
  if (!impl_->has_private) return {};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string out;
  std::size_t len = 0;
  if (ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, impl_->pkey) == 1 &&
      EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1) {
    std::vector<unsigned char> der(len);
    if (EVP_DigestSign(ctx, der.data(), &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1) {
      out = base64url(std::string_view(reinterpret_cast<const char*>(der.data()), len));
    }
  }
  EVP_MD_CTX_free(ctx);
  return out;
}

bool Key::verify(std::string_view data, std::string_view signature_b64url) const {
  const auto der = from_base64url(signature_b64url);
  if (!der || der->empty()) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Only 1 means a match: OpenSSL may return a negative number on an error, which would count as
  // true without the comparison.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, impl_->pkey) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(der->data()), der->size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// ---- The callback's query ----------------------------------------------------------------

namespace {

bool unreserved(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Escapes separators inside a value, so that "a&b" goes out as "a%26b" and cannot start a new
// field or imitate the signature mark.
std::string encode(std::string_view v) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : v) {
    if (unreserved(c)) {
      out += c;
    } else {
      out += '%';
      out += hex[(static_cast<unsigned char>(c) >> 4) & 15];
      out += hex[static_cast<unsigned char>(c) & 15];
    }
  }
  return out;
}

// Leaves '+' as it is and does not read it as a space, which amounts such as "1e+15" depend on.
std::optional<std::string> decode(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '%') {
      const auto h = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
      };
      // Both digits must exist: "%4" has size 2 and fails, while "%41" has size 3 and gives 4 * 16
      // + 1 = 65, 'A'.
      if (i + 2 >= v.size()) return std::nullopt;
      const int hi = h(v[i + 1]), lo = h(v[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

// The whole text must be the number: "12a" stops early, and leading blanks, a '+' or a value
// beyond 64 bits fail too.
std::optional<std::int64_t> whole(std::string_view s) {
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

}  // namespace

std::string amount_text(double v) {
  // Below 1e15 a double holds whole numbers exactly and the cast fits, so 10.0 gives "10". 12.5
  // takes the shortest-text path below.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
    return std::to_string(static_cast<std::int64_t>(v));
  std::array<char, 64> buf{};
  const auto [p, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return ec == std::errc() ? std::string(buf.data(), p) : std::string("0");
}

// The names and their order must match kNames in parse_query, and any changed byte here changes
// what is signed.
std::string unsigned_query(const Callback& c) {
  std::string q;
  q += "impression_id=";
  q += encode(c.impression_id);
  q += "&play_id=";
  q += encode(c.play_id);
  q += "&user_id=";
  q += std::to_string(c.user_id);
  q += "&reward_amount=";
  q += amount_text(c.reward_amount);
  q += "&timestamp=";
  q += std::to_string(c.timestamp_ms);
  q += "&key_id=";
  q += encode(c.key_id);
  return q;
}

std::string signed_query(const Callback& c, const Key& key) {
  std::string q = unsigned_query(c);
  const std::string sig = key.sign(q);
  // With a key that has no private part the signature stays empty, and verify refuses that.
  q += "&signature=";
  q += sig;
  return q;
}

std::optional<ParsedCallback> parse_query(std::string_view raw, std::string& why) {
  static constexpr std::string_view kNames[] = {"impression_id", "play_id", "user_id",  "reward_amount",
                                                "timestamp",     "key_id",  "signature"};
  constexpr std::string_view kMark = "&signature=";
  const auto mark = raw.find(kMark);
  if (mark == std::string_view::npos) {
    why = "no signature";
    return std::nullopt;
  }
  ParsedCallback out;
  // Kept raw because decoding and encoding again may not restore the sender's bytes: "%2d" would
  // come back as "-".
  out.signed_bytes = std::string(raw.substr(0, mark));
  std::string values[7];
  std::size_t at = 0;
  for (int i = 0; i < 7; ++i) {
    const auto amp = raw.find('&', at);
    const auto part = raw.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at);
    const auto eq = part.find('=');
    // Matching each name by position catches missing, repeated, swapped and unknown fields in one
    // test.
    if (eq == std::string_view::npos || part.substr(0, eq) != kNames[i]) {
      why = "field " + std::to_string(i + 1) + " is not " + std::string(kNames[i]);
      return std::nullopt;
    }
    auto v = decode(part.substr(eq + 1));
    if (!v) {
      why = "bad escape in " + std::string(kNames[i]);
      return std::nullopt;
    }
    values[i] = std::move(*v);
    if (i < 6 && amp == std::string_view::npos) {
      why = "the query ends before " + std::string(kNames[i + 1]);
      return std::nullopt;
    }
    if (i == 6 && amp != std::string_view::npos) {
      why = "fields after the signature";
      return std::nullopt;
    }
    // After the last field amp is npos and this wraps to 0, but the loop ends there and at is not
    // read again.
    at = amp + 1;
  }
  const auto user = whole(values[2]);
  const auto ts = whole(values[4]);
  double amount = 0;
  {
    const auto& a = values[3];
    const auto [p, ec] = std::from_chars(a.data(), a.data() + a.size(), amount);
    // from_chars also accepts "inf" and "nan", hence the finite check.
    if (a.empty() || ec != std::errc() || p != a.data() + a.size() || !std::isfinite(amount)) {
      why = "reward_amount is not a number";
      return std::nullopt;
    }
  }
  if (!user || !ts) {
    why = !user ? "user_id is not a whole number" : "timestamp is not a whole number";
    return std::nullopt;
  }
  out.fields.impression_id = std::move(values[0]);
  out.fields.play_id = std::move(values[1]);
  out.fields.user_id = *user;
  out.fields.reward_amount = amount;
  out.fields.timestamp_ms = *ts;
  out.fields.key_id = std::move(values[5]);
  out.signature = std::move(values[6]);
  return out;
}

}  // namespace crowns::devserver::s2s
