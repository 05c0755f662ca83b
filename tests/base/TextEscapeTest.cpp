/*
 * Runs each text through escapeControlBytes and hasControlBytes and checks both against one table,
 * so the two functions cannot disagree unnoticed on these texts.
 */
#include "base/TextEscape.h"

#include <gtest/gtest.h>

namespace Zarn
{
namespace
{

TEST(TextEscape, ControlBytesAreWrittenOutSoAValueStaysOneLine)
{
    struct Case
    {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        { "Studio", "Studio" },
        { "", "" },
        { "Main\n- signature OK", "Main\\n- signature OK" },
        { "a\r\nb", "a\\r\\nb" },
        { "tab\there", "tab\\there" },
        { "\x1b[2J red", "\\x1b[2J red" },
        { "del\x7f", "del\\x7f" },
        { "C:\\path\\n", "C:\\path\\n" }, // backslashes stay as they are
        { "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9" }, // UTF-8 is no control text
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(escapeControlBytes(c.text), ZString(c.shown)) << c.text;
        // A row whose text and shown form are equal must report no control bytes, so the backslash
        // path expects false.
        EXPECT_EQ(hasControlBytes(c.text), std::string(c.text) != c.shown) << c.text;
    }
}

} // namespace
} // namespace Zarn
