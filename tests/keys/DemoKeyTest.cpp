#include "base/ZList.h"
#include "keys/DemoKey.h"
#include "keys/KeyFile.h"
#include "keys/KeyPair.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace Zarn::test
{
namespace
{

// The published demo key is told by its material, whatever its name or file; other keys are not.
TEST(DemoKey, ThePublishedDemoKeyIsToldByItsMaterial)
{
    ZList<TKey*> loaded;
    ASSERT_EQ(loadKeyFile(dataFile("../../examples/demo-key-DO-NOT-USE.zovk"), KeyLoadMode {}, loaded, nullptr), 1);
    const ZString demoText = loaded[0]->keyText;
    delete loaded[0];
    ZString freshText;
    ASSERT_TRUE(generatePrivateKeyText(freshText));
    // The demo key with a character of its modulus changed.
    std::string damagedText = demoText.text();
    damagedText[100] = damagedText[100] == 'A' ? 'B' : 'A';
    const ZString damaged(damagedText.c_str());

    struct Case
    {
        const char* what;
        TKey key;
        bool demo;
    };
    const Case cases[] = {
        { "as shipped", TKey("Demo", "DEMO key - do not use", demoText, "demo-key-DO-NOT-USE.zovk"), true },
        { "renamed, another file", TKey("studio", "Studio 2026", demoText, "studio.zovk"), true },
        { "a fresh key named Demo", TKey("Demo", "DEMO key - do not use", freshText, "demo.zovk"), false },
        { "a damaged copy", TKey("Demo", "", damaged, "demo.zovk"), false },
        { "no key text", TKey("Demo", "", "", "demo.zovk"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPublishedDemoKey(c.key), c.demo) << c.what;
}

} // namespace
} // namespace Zarn::test
