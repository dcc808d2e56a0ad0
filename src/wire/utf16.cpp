#include "wire/utf16.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "wire/assert.hpp"

namespace crowns::wire {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::uint8_t* put_unit(std::uint8_t* out, char32_t unit) {
  out[0] = static_cast<std::uint8_t>(unit & 0xFF);
  out[1] = static_cast<std::uint8_t>(unit >> 8);
  return out + 2;
}

std::uint8_t* put_code_point(std::uint8_t* out, char32_t cp) {
  if (cp < 0x10000) return put_unit(out, cp);
  cp -= 0x10000;
  out = put_unit(out, 0xD800 + (cp >> 10));
  return put_unit(out, 0xDC00 + (cp & 0x3FF));
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    const char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                       static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

// Runs of ASCII dominate the protocol's texts (addresses, codes, numbers), so both directions
// move them many characters at a time: an ASCII byte and its UTF-16LE unit differ only by the
// zero byte that follows. SSE2, which every x86-64 has, takes sixteen at a time; elsewhere the
// word tricks take four or eight, assuming a little-endian host; others go character by
// character.
constexpr bool kWordPath = std::endian::native == std::endian::little;

inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline void store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// Four ASCII bytes in the low half of `v` spread to four 16-bit units.
inline std::uint64_t spread4(std::uint64_t v) {
  v &= 0xFFFFFFFFu;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
  return v;
}

// Four 16-bit units whose high bytes are zero, packed back into four bytes.
inline std::uint32_t pack4(std::uint64_t v) {
  v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
  v = (v | (v >> 16)) & 0x00000000FFFFFFFFull;
  return static_cast<std::uint32_t>(v);
}

inline void put4(char* dst, std::uint64_t units) {
  const std::uint32_t packed = pack4(units);
  std::memcpy(dst, &packed, 4);
}

constexpr std::uint64_t kNonAsciiUnits = 0xFF80FF80FF80FF80ull;

// Writes the low byte of each of the `units` code units at `p` to `dst` and says whether every
// unit was ASCII. Nothing is decided until the end, so the loops carry no branch per unit;
// when the answer is no, what was written is garbage and the caller decodes the slow way. The
// last chunk of a text overlaps the one before it instead of falling back to single units.
bool narrow_ascii(const std::uint8_t* p, std::size_t units, char* dst) {
#if defined(__SSE2__)
  if (units >= 8) {
    __m128i seen = _mm_setzero_si128();
    if (units >= 16) {
      const auto chunk16 = [&](std::size_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * at + 16));
        seen = _mm_or_si128(seen, _mm_or_si128(a, b));
        // Saturating packs are exact for units below 0x80, the only ones kept.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), _mm_packus_epi16(a, b));
      };
      std::size_t i = 0;
      for (; i + 16 <= units; i += 16) chunk16(i);
      if (i < units) chunk16(units - 16);
    } else {
      const auto chunk8 = [&](std::size_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * at));
        seen = _mm_or_si128(seen, a);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + at), _mm_packus_epi16(a, a));
      };
      chunk8(0);
      chunk8(units - 8);
    }
    const __m128i high = _mm_and_si128(seen, _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())) == 0xFFFF;
  }
#endif
  if constexpr (kWordPath) {
    if (units >= 4) {
      std::uint64_t seen = 0;
      std::size_t i = 0;
      for (; i + 4 <= units; i += 4) {
        const std::uint64_t a = load64(p + 2 * i);
        seen |= a;
        put4(dst + i, a);
      }
      if (i < units) {
        const std::uint64_t a = load64(p + 2 * (units - 4));
        seen |= a;
        put4(dst + units - 4, a);
      }
      return (seen & kNonAsciiUnits) == 0;
    }
  }
  unsigned seen = 0;
  for (std::size_t i = 0; i < units; ++i) {
    seen |= p[2 * i] | (p[2 * i + 1] << 8);
    dst[i] = static_cast<char>(p[2 * i]);
  }
  return seen < 0x80;
}

}  // namespace

std::size_t encode_utf16le(std::string_view utf8, std::uint8_t* out) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const std::size_t n = utf8.size();
  std::uint8_t* const start = out;
  std::size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      if (_mm_movemask_epi8(v) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(v, zero));
      out += 32;
      i += 16;
    }
#endif
    if constexpr (kWordPath) {
      while (i + 8 <= n) {
        const std::uint64_t v = load64(s + i);
        if ((v & 0x8080808080808080ull) != 0) break;
        store64(out, spread4(v));
        store64(out + 8, spread4(v >> 32));
        out += 16;
        i += 8;
      }
      if (i == n) break;
    }
    const std::uint8_t b0 = s[i];
    if (b0 < 0x80) {
      out[0] = b0;
      out[1] = 0;
      out += 2;
      ++i;
      continue;
    }
    // The allowed ranges of the second byte follow the table of well-formed UTF-8 sequences;
    // they exclude overlong forms, surrogates and code points above U+10FFFF.
    std::size_t len = 0;
    char32_t cp = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    std::size_t used = 1;
    bool ok = len != 0;
    while (ok && used < len) {
      if (i + used >= n) {
        ok = false;
        break;
      }
      const std::uint8_t b = s[i + used];
      const std::uint8_t min = used == 1 ? lo : 0x80;
      const std::uint8_t max = used == 1 ? hi : 0xBF;
      if (b < min || b > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
      ++used;
    }
    out = put_code_point(out, ok ? cp : kReplacement);
    i += used;
  }
  CROWNS_WIRE_ASSERT(static_cast<std::size_t>(out - start) <= 2 * n, "UTF-16 output overran its capacity");
  return static_cast<std::size_t>(out - start);
}

void decode_utf16le(std::span<const std::uint8_t> bytes, std::string& out) {
  const std::size_t units = bytes.size() / 2;
  if (units == 0) return;
  const std::uint8_t* p = bytes.data();

  // Optimistically one byte per unit, written in place; the first unit outside ASCII ends
  // this path and the rest is appended one code point at a time.
  const std::size_t old = out.size();
  out.resize(old + units);
  char* dst = out.data() + old;
  std::size_t i = 0;
  if constexpr (kWordPath) {
    while (i + 8 <= units) {
      const std::uint64_t a = load64(p + 2 * i);
      const std::uint64_t b = load64(p + 2 * i + 8);
      if (((a | b) & 0xFF80FF80FF80FF80ull) != 0) break;
      const std::uint32_t lo = pack4(a);
      const std::uint32_t hi = pack4(b);
      std::memcpy(dst + i, &lo, 4);
      std::memcpy(dst + i + 4, &hi, 4);
      i += 8;
    }
  }
  while (i < units && p[2 * i + 1] == 0 && p[2 * i] < 0x80) {
    dst[i] = static_cast<char>(p[2 * i]);
    ++i;
  }
  if (i == units) return;
  out.resize(old + i);

  while (i < units) {
    const char32_t u = static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8));
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      ++i;
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t u2 = static_cast<char32_t>(p[2 * i + 2] | (p[2 * i + 3] << 8));
      if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00));
        i += 2;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDBFF) || (u >= 0xDC00 && u <= 0xDFFF) ? kReplacement : u);
    ++i;
  }
}

void assign_utf16le(std::span<const std::uint8_t> bytes, std::string& out) {
  const std::size_t units = bytes.size() / 2;
  // A string reused for the same kind of text already has the room, and then the resize
  // only sets its length; a larger text gets fresh room without its old content copied.
  if (units > out.capacity()) {
    out.clear();
    out.reserve(units);
  }
  out.resize(units);
  if (narrow_ascii(bytes.data(), units, out.data())) return;
  out.clear();
  decode_utf16le(bytes, out);
}

}  // namespace crowns::wire
