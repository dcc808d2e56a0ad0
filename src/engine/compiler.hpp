// Compiler quirks worked around, each for the statements that need it and no more.
#pragma once

// GCC 12 at -O2 and above warns of an overlap (-Wrestrict) inside std::string's own copy
// when a short literal or a separate buffer is assigned to a string, or a literal is put
// in front of one with +: its inlining of libstdc++ sees a path that cannot run (GCC bug
// 105651, fixed in later releases). The source never is the string itself, so there is
// nothing to mend; the macro silences that one warning for the statements it wraps. Other
// compilers see the statements as they are. The release-werror stage of ./test finds new
// places.
#if defined(__GNUC__) && !defined(__clang__)
#define CROWNS_GCC_NO_RESTRICT_WARNING(...)                                       \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"") \
      __VA_ARGS__ _Pragma("GCC diagnostic pop")
#else
#define CROWNS_GCC_NO_RESTRICT_WARNING(...) __VA_ARGS__
#endif
