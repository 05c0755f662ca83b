/*
 * Runs each text through both window readers and compares the results with a table. Sizes pass
 * from 100 to 16384 and coordinates up to 1000000; text that is out of range, not numeric or
 * absent gives the fallback the caller passed.
 */
#include "settings/WindowGeometry.h"

#include "project/IniFile.h"

#include <gtest/gtest.h>

namespace
{

TEST(WindowGeometry, ValuesNoWindowCanTakeGiveTheFallback)
{
    struct Case
    {
        const char* text; // nullptr: key absent
        int size;         // readWindowSize with fallback 380
        int coordinate;   // readWindowCoordinate with fallback -1000
    };
    // No row has 380 or -1000 as its text, so either result can come only from the fallback.
    const Case cases[] = {
        { nullptr, 380, -1000 },
        { "abc", 380, -1000 },
        { "", 380, -1000 },
        { "640", 640, 640 },
        { "100", 100, 100 },
        { "99", 380, 99 },
        { "0", 380, 0 },
        { "-5", 380, -5 },
        { "16384", 16384, 16384 },
        { "16385", 380, 16385 },
        { "1000000", 380, 1000000 },
        { "1000001", 380, -1000 },
        { "-1000001", 380, -1000 },
        { "4294967696", 380, -1000 },  // 2^32 + 400, once read as 400
        { "-4294966896", 380, -1000 }, // -2^32 + 400
        { "99999999999999999999", 380, -1000 },
    };
    for (const Case& c : cases)
    {
        // A new document per row keeps the absent key truly absent wherever that row stands in the
        // table.
        IniFile document("");
        if (c.text != nullptr)
            document.setValue("Current", "MainWidth", c.text);
        EXPECT_EQ(readWindowSize(document, "Current", "MainWidth", 380), c.size) << (c.text ? c.text : "absent");
        EXPECT_EQ(readWindowCoordinate(document, "Current", "MainWidth", -1000), c.coordinate)
            << (c.text ? c.text : "absent");
    }
}

} // namespace
