#pragma once

// Reading hexadecimal text (escapes, test vectors, JSON's \u).

namespace Zarn
{

// The value of a hexadecimal digit of either case, -1 for any other character.
int hexDigitValue(char c);

} // namespace Zarn
