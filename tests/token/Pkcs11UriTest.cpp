// pkcs11 URIs: what a good one gives, and every form that must be refused.
#include "token/Pkcs11Uri.h"

#include <gtest/gtest.h>

using Zarn::ZString;

namespace
{

// One URI and the fields it must give; an empty field stands for an attribute the URI lacks.
struct Good
{
    const char* text;
    const char* token;
    const char* object;
    // A string with a length, as an id is raw bytes and may hold a zero byte.
    std::string id;
    const char* modulePath;
    const char* pinFile;
};

} // namespace

TEST(Pkcs11Uri, GoodUrisGiveTheirDecodedAttributes)
{
    const Good cases[] = {
        { "pkcs11:token=Studio;object=signer?module-path=/usr/lib/m.so", "Studio", "signer", "", "/usr/lib/m.so", "" },
        { "pkcs11:object=a%20b;token=x%3By?module-path=/m.so&pin-source=file:/run/pin", "x;y", "a b", "", "/m.so",
          "/run/pin" },
        { "pkcs11:id=%01%A0%ff;token=t", "t", "", std::string("\x01\xA0\xFF", 3), "", "" },
        { "pkcs11:object=k?pin-source=file:///home/u/pin&module-path=%2Fopt%2Fm.so", "", "k", "", "/opt/m.so",
          "/home/u/pin" },
        { "pkcs11:token=a&b=c;object=(x)*", "a&b=c", "(x)*", "", "", "" },
        { "pkcs11:", "", "", "", "", "" },
        // An empty host before a path that itself starts with "//".
        { "pkcs11:object=k?pin-source=file:////run/pin", "", "k", "", "", "//run/pin" },
    };
    for (const Good& good : cases)
    {
        Pkcs11Uri uri;
        ZString error;
        ASSERT_TRUE(parsePkcs11Uri(good.text, uri, error)) << good.text << ": " << error.text();
        EXPECT_EQ(uri.token, good.token) << good.text;
        // The flag is expected exactly when the row names a token, so it is derived from the text
        // instead of stored.
        EXPECT_EQ(uri.hasToken, *good.token != '\0') << good.text;
        EXPECT_EQ(uri.object, good.object) << good.text;
        EXPECT_EQ(uri.id, good.id) << good.text;
        EXPECT_EQ(uri.hasId, !good.id.empty()) << good.text;
        EXPECT_EQ(uri.modulePath, good.modulePath) << good.text;
        EXPECT_EQ(uri.pinFile, good.pinFile) << good.text;

        // Written out again, the URI reads back the same.
        const ZString written = formatPkcs11Uri(uri);
        Pkcs11Uri again;
        // The fields are compared and not the texts, because writing may change the spelling: %ff
        // comes back as %FF.
        ASSERT_TRUE(parsePkcs11Uri(written, again, error)) << written.text() << ": " << error.text();
        EXPECT_EQ(again.token, uri.token) << written.text();
        EXPECT_EQ(again.object, uri.object) << written.text();
        EXPECT_EQ(again.id, uri.id) << written.text();
        EXPECT_EQ(again.hasId, uri.hasId) << written.text();
        EXPECT_EQ(again.modulePath, uri.modulePath) << written.text();
        EXPECT_EQ(again.pinFile, uri.pinFile) << written.text();
    }
    // Fixes the written form itself. In the path ';' and the blank are escaped and each id byte
    // here becomes an escape; in the query '/' stays, while '&' must be escaped or it would start
    // a new attribute.
    EXPECT_STREQ(formatPkcs11Uri([] {
                     Pkcs11Uri uri;
                     uri.token = "a;b c", uri.hasToken = true;
                     // The length 2 is needed, as a plain literal would end at its leading zero
                     // byte.
                     uri.id = std::string("\x00\xff", 2), uri.hasId = true;
                     uri.modulePath = "/usr/lib/m&n.so";
                     return uri;
                 }()).text(),
                 "pkcs11:token=a%3Bb%20c;id=%00%FF?module-path=/usr/lib/m%26n.so");
}

TEST(Pkcs11Uri, AttributesThisProgramDoesNotUseAreKept)
{
    Pkcs11Uri uri;
    ZString error;
    ASSERT_TRUE(parsePkcs11Uri("pkcs11:slot-id=3;x-vendor=v%41;type=private?module-name=softhsm2&x-q=1", uri, error))
        << error.text();
    // Two and not three: type has a field of its own, checked at the end. The others keep their
    // order, and their values are decoded, so "v%41" becomes "vA".
    ASSERT_EQ(uri.otherPath.size(), 2u);
    EXPECT_EQ(uri.otherPath[0].name, "slot-id");
    EXPECT_EQ(uri.otherPath[1].value, "vA");
    ASSERT_EQ(uri.otherQuery.size(), 2u);
    EXPECT_EQ(uri.otherQuery[0].name, "module-name");
    EXPECT_EQ(uri.type, "private");
}

TEST(Pkcs11Uri, MalformedOrUnsupportedUrisAreRefusedWithoutQuotingValues)
{
    const char* const bad[] = {
        "pkcs11",                               // no colon
        "PKCS11:token=a",                       // the scheme as this program writes it
        "file:token=a",
        "pkcs11:token",                         // no '='
        "pkcs11:=a",                            // no name
        "pkcs11:Token=a",                       // names are lower case
        "pkcs11:token=a;token=b",               // twice
        "pkcs11:token=a?module-path=/a&module-path=/b",
        "pkcs11:token=a b",                     // space not escaped
        "pkcs11:token=a/b",                     // '/' only in the query
        "pkcs11:token=a?b",                     // '?' ends the path: "b" has no '='
        "pkcs11:token=%4",                      // short escape
        "pkcs11:token=%zz",
        "pkcs11:token=a;",                      // empty attribute
        "pkcs11:token=a#frag",
        "pkcs11:type=secret",                   // unknown type
        "pkcs11:object=k?module-path=",         // empty module
        "pkcs11:object=k?pin-value=1234",       // a PIN in the file
        "pkcs11:object=k;pin-value=1234",       // in the path too
        "pkcs11:object=k?pin-source=|/bin/echo",
        "pkcs11:object=k?pin-source=file://otherhost/pin",
        "pkcs11:object=k?pin-source=file:",
        "pkcs11:object=k?pin-source=/run/pin", // only file: URIs
    };
    for (const char* text : bad)
    {
        Pkcs11Uri uri;
        ZString error;
        EXPECT_FALSE(parsePkcs11Uri(text, uri, error)) << text;
        // A refusal must come with a message, since the caller has nothing else to show.
        EXPECT_FALSE(error.isEmpty()) << text;
        // Matters for the two pin-value rows, whose PIN is 1234: the message must not repeat it,
        // as messages may end up in logs.
        EXPECT_EQ(std::string(error.text()).find("1234"), std::string::npos) << error.text();
    }
}

TEST(Pkcs11Uri, MessagesShowTheUriAsWrittenButItsPin)
{
    // Masking works on the URI as written, because a URI with a pin-value is refused by the parser
    // and still has to be shown in a message. The hidden part runs to the next separator, so in
    // "12?34&module-path" the second '?' belongs to the PIN and only '&' ends it. An empty PIN is
    // masked too, and the name must match as a whole, which leaves x-pin-value readable.
    const struct
    {
        const char* written;
        const char* shown;
    } cases[] = {
        { "pkcs11:token=a;object=k?module-path=/m.so", "pkcs11:token=a;object=k?module-path=/m.so" },
        { "pkcs11:token=a?module-path=/m.so&pin-value=1234", "pkcs11:token=a?module-path=/m.so&pin-value=(hidden)" },
        { "pkcs11:token=a;pin-value=1234;object=k", "pkcs11:token=a;pin-value=(hidden);object=k" },
        { "pkcs11:token=a?pin-value=12?34&module-path=/m.so", "pkcs11:token=a?pin-value=(hidden)&module-path=/m.so" },
        { "pkcs11:token=a?pin-value=", "pkcs11:token=a?pin-value=(hidden)" },
        { "pkcs11:token=a?x-pin-value=1234", "pkcs11:token=a?x-pin-value=1234" }, // another attribute
    };
    for (const auto& c : cases)
        EXPECT_STREQ(pkcs11UriShown(c.written).text(), c.shown) << c.written;
}
