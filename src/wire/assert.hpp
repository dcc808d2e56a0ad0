// Caller misuse of the wire layer is a programming fault, not a network condition: it stops
// the process with a readable message in every build type. Network input never reaches here.
#pragma once

#include <cstdio>
#include <cstdlib>

#define CROWNS_WIRE_ASSERT(cond, message)                                                 \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "%s:%d: wire: %s (%s)\n", __FILE__, __LINE__, message, #cond); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (false)
