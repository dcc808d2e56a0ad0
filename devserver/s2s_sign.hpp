// Server-to-server reward callbacks: how an ad network signs one and how the game's server
// checks it. A callback is a GET whose query is, in this order,
//
//   impression_id=I&play_id=P&user_id=U&reward_amount=R&timestamp=MS&key_id=K&signature=S
//
// S is an ECDSA P-256 signature with SHA-256 over the raw query bytes as sent, up to (not
// including) "&signature=", DER-encoded and written in base64url without padding. Each
// network publishes its public keys (PEM) by key id; a rotated-out key stays valid for an
// hour so that callbacks signed just before the rotation still pass.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace crowns::devserver::s2s {

// base64url without padding (RFC 4648, 5), and its reading; none for text that is not one.
std::string base64url(std::string_view bytes);
std::optional<std::string> from_base64url(std::string_view text);

// A P-256 key: a new one, or one read from PEM. Signing needs the private part.
class Key {
 public:
  static Key generate();
  static std::optional<Key> from_private_pem(std::string_view pem);
  static std::optional<Key> from_public_pem(std::string_view pem);
  ~Key();
  Key(Key&&) noexcept;
  Key& operator=(Key&&) noexcept;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  std::string private_pem() const;  // empty for a public key
  std::string public_pem() const;
  // The DER signature of SHA-256(data), base64url; empty when the key has no private part.
  std::string sign(std::string_view data) const;
  bool verify(std::string_view data, std::string_view signature_b64url) const;

 private:
  struct Impl;
  explicit Key(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The fields of one callback.
struct Callback {
  std::string impression_id;
  std::string play_id;
  std::int64_t user_id = 0;
  double reward_amount = 0;
  std::int64_t timestamp_ms = 0;
  std::string key_id;
};

// The query as the network sends it: the fields percent-encoded in their order, then the
// signature over everything before "&signature=".
std::string signed_query(const Callback& c, const Key& key);
// The query without its signature (the bytes that are signed).
std::string unsigned_query(const Callback& c);

// A received query split into its fields and the bytes the signature covers. Fails (with
// the reason) unless the query holds exactly the seven fields in their order, each once,
// with readable numbers.
struct ParsedCallback {
  Callback fields;
  std::string signed_bytes;
  std::string signature;
};
std::optional<ParsedCallback> parse_query(std::string_view raw_query, std::string& why);

// A number as the callback writes it: a whole number without a fraction, else the shortest
// text that reads back as the same double.
std::string amount_text(double v);

}  // namespace crowns::devserver::s2s
