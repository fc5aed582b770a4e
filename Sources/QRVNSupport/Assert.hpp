#pragma once

#include <cstdio>
#include <cstdlib>

// Two kinds of assertion. QRVN_ASSERT guards states that cannot happen and stops a debug build.
// QRVN_VERIFY_OR recovers in every build: it reports, then runs the recovery, so a surprise
// never stops a show.
#define QRVN_ASSERT(condition)                                                                           \
    do {                                                                                                   \
        if (!(condition)) {                                                                                \
            std::fprintf(stderr, "%s:%d: assertion failed: %s\n", __FILE__, __LINE__, #condition);        \
            std::abort();                                                                                  \
        }                                                                                                  \
    } while (false)

#define QRVN_VERIFY_OR(condition, recovery)                                                              \
    do {                                                                                                   \
        if (!(condition)) {                                                                                \
            std::fprintf(stderr, "%s:%d: unexpected: %s\n", __FILE__, __LINE__, #condition);              \
            recovery;                                                                                      \
        }                                                                                                  \
    } while (false)
