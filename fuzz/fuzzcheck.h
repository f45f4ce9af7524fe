#pragma once

#include <cstdio>
#include <cstdlib>

// A property of a fuzz target that must hold for every input: a broken one aborts, which the
// fuzzer records as a finding with the input that broke it.
[[noreturn]] inline void fuzzPropertyBroken(const char *file, int line, const char *what)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond))                                                                               \
            fuzzPropertyBroken(__FILE__, __LINE__, #cond);                                         \
    } while (0)
