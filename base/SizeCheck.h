#pragma once

// Sizes of texts and lists are 32-bit: a sum past INT_MAX ends the program with a line on
// standard error rather than wrap around and let a copy run past its block. No caller of the
// growing operations has a failure path, and the sizes involved (2 GiB) mean memory is gone
// anyway.

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace Zarn
{

// a + b for non-negative sizes; aborts, naming what, when the sum does not fit.
inline int checkedSizeSum(int a, int b, const char* what)
{
    if (a < 0 || b < 0 || a > INT_MAX - b)
    {
        std::fprintf(stderr, "%s: size overflow\n", what);
        std::abort();
    }
    return a + b;
}

} // namespace Zarn
