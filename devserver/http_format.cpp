#include "devserver/http_format.hpp"

#include <arpa/inet.h>
#include <httplib.h>

#include <charconv>
#include <cmath>

namespace crowns::devserver::http {

// ---------------------------------------------------------------------------------------------
// Form fields
// ---------------------------------------------------------------------------------------------

Fields parse_form(std::string_view text, std::size_t max_fields) {
  Fields out;
  std::size_t start = 0;
  while (start <= text.size() && out.size() < max_fields) {
    const std::size_t amp = text.find('&', start);
    const std::string_view piece =
        text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      const std::string_view name = piece.substr(0, eq);
      const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      // httplib's own decoder, the one its parsed parameters use; it leaves a broken
      // escape such as "%Z" as it stands.
      out.push_back({httplib::detail::decode_url(std::string(name), true),
                     httplib::detail::decode_url(std::string(value), true)});
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

const std::string* find_field(const Fields& fields, std::string_view name) {
  for (const auto& f : fields) {
    if (f.name == name) return &f.value;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The reply record
// ---------------------------------------------------------------------------------------------

ReplyRecord& ReplyRecord::text(std::string_view key, std::string_view value) {
  if (!text_.empty()) text_ += '|';
  keys_.emplace_back(std::string(key), text_.size());
  text_ += key;
  for (const char ch : value) {
    if (ch != '|' && ch != ';') text_ += ch;
  }
  return *this;
}

ReplyRecord& ReplyRecord::integer(std::string_view key, std::int64_t value) { return text(key, std::to_string(value)); }

// The member hides the free function of the same name, hence the qualified call.
ReplyRecord& ReplyRecord::decimal(std::string_view key, double value) { return text(key, http::decimal(value)); }

std::optional<std::string> ReplyRecord::misread_key() const {
  for (const auto& [key, at] : keys_) {
    if (text_.find(key) != at) return key;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------------------------

std::string decimal(double v) {
  if (!std::isfinite(v)) return "0";
  char buf[128];
  // Plain digits where they stay short (people read these replies in logs too); the
  // exponent form, which the app also reads, only for very large or very small values.
  const double size = std::fabs(v);
  const bool plain = v == 0 || (size >= 1e-6 && size < 1e15);
  const auto res = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::optional<std::int32_t> parse_int32(std::string_view text) {
  // from_chars takes a "-" but no "+", so a "+" is taken off here and may not precede a sign.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int32_t v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || p != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> parse_id(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  std::int64_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  if (v == 0) return std::nullopt;
  return v;
}

// ---------------------------------------------------------------------------------------------
// What a client typed
// ---------------------------------------------------------------------------------------------

namespace {

bool is_hex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

bool is_base58(char ch) {
  constexpr std::string_view alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  return alphabet.find(ch) != std::string_view::npos;
}

bool is_ascii_letter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

}  // namespace

bool is_evm_address(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  if (text.size() != 40) return false;
  for (const char ch : text) {
    if (!is_hex(ch)) return false;
  }
  return true;
}

bool looks_like_enjin_address(std::string_view text) {
  if (text.size() < 46 || text.size() > 50) return false;
  for (const char ch : text) {
    if (!is_base58(ch)) return false;
  }
  return true;
}

bool looks_like_email(std::string_view text) {
  if (text.size() > 254) return false;
  for (const char ch : text) {
    const auto u = static_cast<unsigned char>(ch);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view domain = text.substr(at + 1);
  const std::size_t dot = domain.find('.');
  return dot != std::string_view::npos && dot != 0 && domain.back() != '.';
}

bool is_region_code(std::string_view text) {
  if (text == "-") return true;
  if (text.empty() || text.size() > 8) return false;
  for (const char ch : text) {
    if (!is_ascii_letter(ch)) return false;
  }
  return true;
}

bool is_ip_text(std::string_view text) {
  if (text.empty() || text.size() > 45) return false;
  const std::string s(text);
  in_addr v4{};
  in6_addr v6{};
  return ::inet_pton(AF_INET, s.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, s.c_str(), &v6) == 1;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

}  // namespace crowns::devserver::http
