/*
 * Reads pkcs11 URIs into a Pkcs11Uri, writes them back, and makes a copy fit for display. Parsing
 * cuts the text at the first '?' into path and query, splits each into attributes, decodes the
 * values and hands them to takePath or takeQuery; names these do not know are kept in lists, so
 * that formatting can write them out again. Formatting escapes whatever would end a value early
 * when read back. The display copy works on the raw text without parsing, so it also serves for
 * URIs that the parser refuses. A PIN written into the URI itself is an error.
 */
#include "token/Pkcs11Uri.h"

#include "base/HexDigit.h"
#include "crypto/HeldPrivateKey.h"

#include <cstring>
#include <utility>

using Zarn::ZString;

namespace
{

// Spelled out as ASCII ranges, so the answer depends neither on the locale nor on whether char is
// signed.
bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

// Shared by the refusal in readComponent and the masking in withPinValueHidden, which must agree
// on the name.
constexpr const char* kPinValue = "pin-value";

// Characters a value may hold unescaped besides the unreserved ones.
constexpr const char* kPathExtra = ":[]@!$'()*+,=&";
// Differs from the path's set by what separates: '&' ends a query attribute and so is missing,
// while '/' and '?' may stand as they are. ';' is in neither set.
constexpr const char* kQueryExtra = ":[]@!$'()*+,=/?|";

// Percent-decodes a value; false on a character not allowed here or a broken escape.
bool decode(const std::string& text, const char* extra, std::string& out)
{
    // On failure out keeps what was decoded before the bad character, so callers must not use it
    // then.
    out.clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A NUL has to be ruled out by hand further down, because strchr would match it with the
        // terminating zero of extra. A '+' stands for itself, not for a space.
        const char c = text[i];
        if (c == '%')
        {
            // Two digits must follow: in "%4" i + 2 equals the size and the escape is refused, in
            // "%41" it is one less and passes.
            if (i + 2 >= text.size())
                return false;
            const int high = Zarn::hexDigitValue(text[i + 1]);
            const int low = Zarn::hexDigitValue(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            // "%2F" gives 2 * 16 + 15 = 47, the '/'. Any byte can come out, zero included, so
            // values are not C strings.
            out.push_back(char(high * 16 + low));
            i += 2;
        }
        else if (isUnreserved(c) || (c != '\0' && std::strchr(extra, c) != nullptr))
            out.push_back(c);
        else
            return false;
    }
    return true;
}

// Names are not percent-decoded, and capitals are refused. Error texts quote a name only after it
// has passed this check.
bool validName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// Returns at least one part, and keeps empty ones: "a;;b" gives "a", "" and "b", and a trailing
// separator gives a last "". readAttribute then refuses the empty parts for want of an '='.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Splits "name=value" and decodes the value; false with error set.
bool readAttribute(const std::string& part, const char* extra, const char* where, Pkcs11Uri::Attribute& attribute,
                   ZString& error)
{
    // The first '=' divides; later ones belong to the value, so "id=a=b" reads as "a=b".
    const size_t equals = part.find('=');
    if (equals == std::string::npos)
    {
        error = ZString::format("%s attribute without '=' in pkcs11 URI", where);
        return false;
    }
    attribute.name = part.substr(0, equals);
    if (!validName(attribute.name))
    {
        error = ZString::format("bad %s attribute name in pkcs11 URI", where);
        return false;
    }
    if (!decode(part.substr(equals + 1), extra, attribute.value))
    {
        // Names the attribute but does not quote the value: a pin-value with a broken escape fails
        // here, before readComponent gets to refuse it, and the PIN must not land in the message.
        error = ZString::format("bad character or percent escape in the value of '%s' in pkcs11 URI",
                                attribute.name.c_str());
        return false;
    }
    return true;
}

void takePath(const Pkcs11Uri::Attribute& attribute, Pkcs11Uri& uri)
{
    struct Known
    {
        const char* name;
        std::string Pkcs11Uri::*value;
        bool Pkcs11Uri::*given;
    };
    // Pairs each name with the members it fills. A new path attribute also needs an entry in
    // formatPkcs11Uri's table, or it would be read but not written.
    static const Known known[] = {
        { "token", &Pkcs11Uri::token, &Pkcs11Uri::hasToken },
        { "manufacturer", &Pkcs11Uri::manufacturer, &Pkcs11Uri::hasManufacturer },
        { "serial", &Pkcs11Uri::serial, &Pkcs11Uri::hasSerial },
        { "model", &Pkcs11Uri::model, &Pkcs11Uri::hasModel },
        { "object", &Pkcs11Uri::object, &Pkcs11Uri::hasObject },
        { "id", &Pkcs11Uri::id, &Pkcs11Uri::hasId },
        { "type", &Pkcs11Uri::type, &Pkcs11Uri::hasType },
    };
    for (const Known& entry : known)
        if (attribute.name == entry.name)
        {
            // The flag is kept apart from the value, so "object=" (given but empty) differs from
            // no object at all.
            uri.*(entry.value) = attribute.value;
            uri.*(entry.given) = true;
            return;
        }
    uri.otherPath.push_back(attribute);
}

bool takeQuery(const Pkcs11Uri::Attribute& attribute, Pkcs11Uri& uri, ZString& error)
{
    if (attribute.name == "module-path")
    {
        // An empty path must not get through, since formatPkcs11Uri takes an empty modulePath to
        // mean that none was given.
        if (attribute.value.empty())
        {
            error = "empty module-path in pkcs11 URI";
            return false;
        }
        uri.modulePath = attribute.value;
        return true;
    }
    if (attribute.name == "pin-source")
    {
        std::string path = attribute.value;
        if (path.compare(0, 5, "file:") != 0)
        {
            error = "pin-source in pkcs11 URI must be file:PATH";
            return false;
        }
        path.erase(0, 5);
        // file:///path names the same file as file:/path (no host).
        if (path.compare(0, 2, "//") == 0)
        {
            // The search starts behind the two slashes, so a hit at 2 means an empty host.
            // "//host/pin" finds it at 6 and "//host" not at all; both are refused. "///pin"
            // passes and becomes "/pin".
            const size_t slash = path.find('/', 2);
            if (slash != 2)
            {
                error = "pin-source in pkcs11 URI names another host";
                return false;
            }
            path.erase(0, 2);
        }
        // Reached by "file:" alone; a relative path such as "file:pin" is accepted as "pin".
        if (path.empty())
        {
            error = "pin-source in pkcs11 URI names no file";
            return false;
        }
        uri.pinFile = path;
        return true;
    }
    uri.otherQuery.push_back(attribute);
    return true;
}

bool seenBefore(const std::vector<std::string>& names, const std::string& name)
{
    for (const std::string& seen : names)
        if (seen == name)
            return true;
    return false;
}

// Reads the ";"- or "&"-separated attributes of one component.
bool readComponent(const std::string& text, bool query, Pkcs11Uri& uri, ZString& error)
{
    // Without this, split would return one empty part and a URI with no path or no query would
    // fail for a missing '='.
    if (text.empty())
        return true;
    const char* where = query ? "query" : "path";
    // Starts afresh for each component, so a name may stand once in the path and once in the
    // query.
    std::vector<std::string> seen;
    for (const std::string& part : split(text, query ? '&' : ';'))
    {
        Pkcs11Uri::Attribute attribute;
        if (!readAttribute(part, query ? kQueryExtra : kPathExtra, where, attribute, error))
            return false;
        if (seenBefore(seen, attribute.name))
        {
            error = ZString::format("'%s' given twice in pkcs11 URI", attribute.name.c_str());
            return false;
        }
        seen.push_back(attribute.name);
        // Tested before the attribute is stored, and for both components, so a PIN does not end up
        // in otherPath or otherQuery.
        if (attribute.name == kPinValue)
        {
            error = "pkcs11 URI holds a PIN (pin-value): give it with pin-source=file:PATH instead";
            return false;
        }
        if (!query)
            takePath(attribute, uri);
        else if (!takeQuery(attribute, uri, error))
            return false;
    }
    return true;
}

// value with every byte percent-encoded that is not unreserved or in keep.
std::string encode(const std::string& value, const char* keep)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value)
        if (isUnreserved(c) || (c != '\0' && std::strchr(keep, c) != nullptr))
            out.push_back(c);
        else
        {
            out.push_back('%');
            // The cast matters where char is signed: byte 0xE9 would give a negative index. As 233
            // it yields 14 and 9, written "%E9".
            out.push_back(kHex[uint8_t(c) >> 4]);
            out.push_back(kHex[uint8_t(c) & 15]);
        }
    return out;
}

// The caller owns first and passes the same flag for all attributes of one component, so
// separators stand only between them. The name is written unescaped and must already be a valid
// one.
void appendAttribute(std::string& text, bool& first, char separator, const std::string& name,
                     const std::string& value, const char* keep)
{
    if (!first)
        text.push_back(separator);
    first = false;
    text += name + "=" + encode(value, keep);
}

// The attributes of one component as written, a pin-value's value hidden.
std::string withPinValueHidden(const std::string& component, char separator)
{
    std::string shown;
    bool first = true;
    for (const std::string& part : split(component, separator))
    {
        if (!first)
            shown.push_back(separator);
        first = false;
        // The '=' must follow directly, so a longer name such as "pin-value-x" is shown unchanged.
        // The size test comes before the character is read.
        const bool pin = part.compare(0, std::strlen(kPinValue), kPinValue) == 0
                         && part.size() > std::strlen(kPinValue) && part[std::strlen(kPinValue)] == '=';
        shown += pin ? std::string(kPinValue) + "=(hidden)" : part;
    }
    return shown;
}

} // namespace

// Text without the scheme is masked too, with a scheme length of 0: "token=a?pin-value=1234"
// becomes "token=a?pin-value=(hidden)". Both components are searched, even though a PIN in either
// is refused by the parser.
ZString pkcs11UriShown(const ZString& text)
{
    const std::string all(text.text(), size_t(text.length()));
    const size_t schemeLength = all.compare(0, std::strlen(kHeldKeyScheme), kHeldKeyScheme) == 0
                                    ? std::strlen(kHeldKeyScheme)
                                    : 0;
    // The first '?' ends the path; later ones are a query value's own.
    const size_t question = all.find('?', schemeLength);
    std::string shown = all.substr(0, schemeLength)
                        + withPinValueHidden(all.substr(schemeLength, question == std::string::npos
                                                                          ? std::string::npos
                                                                          : question - schemeLength),
                                             ';');
    if (question != std::string::npos)
        shown += "?" + withPinValueHidden(all.substr(question + 1), '&');
    return ZString(shown.c_str(), int(shown.size()));
}

ZString formatPkcs11Uri(const Pkcs11Uri& uri)
{
    // Separators of the component stay escaped inside values; ':' and '@' read the same either way.
    const char* const pathKeep = ":@";
    // '/' stays readable in file paths, while '&', '?', '=' and '#' are escaped. For '#' this is
    // needed, as parsePkcs11Uri refuses a bare one.
    const char* const queryKeep = ":@/";
    std::string text = kHeldKeyScheme;
    bool first = true;
    // Fixes the order of the known attributes whatever order they were parsed in; the unknown ones
    // follow. The entries point into uri and are used only within this call.
    const std::pair<bool, std::pair<const char*, const std::string*>> path[] = {
        { uri.hasToken, { "token", &uri.token } },       { uri.hasManufacturer, { "manufacturer", &uri.manufacturer } },
        { uri.hasSerial, { "serial", &uri.serial } },    { uri.hasModel, { "model", &uri.model } },
        { uri.hasObject, { "object", &uri.object } },    { uri.hasId, { "id", &uri.id } },
        { uri.hasType, { "type", &uri.type } },
    };
    for (const auto& attribute : path)
        if (attribute.first)
            appendAttribute(text, first, ';', attribute.second.first, *attribute.second.second, pathKeep);
    for (const Pkcs11Uri::Attribute& other : uri.otherPath)
        appendAttribute(text, first, ';', other.name, other.value, pathKeep);
    // Built apart from the path so that the '?' is written only when at least one query attribute
    // exists.
    std::string query;
    first = true;
    if (!uri.modulePath.empty())
        appendAttribute(query, first, '&', "module-path", uri.modulePath, queryKeep);
    if (!uri.pinFile.empty())
    {
        // A path starting with "//" would read as a host: an empty host keeps it a path.
        const char* const host = uri.pinFile.compare(0, 2, "//") == 0 ? "//" : "";
        appendAttribute(query, first, '&', "pin-source", "file:" + std::string(host) + uri.pinFile, queryKeep);
    }
    for (const Pkcs11Uri::Attribute& other : uri.otherQuery)
        appendAttribute(query, first, '&', other.name, other.value, queryKeep);
    if (!query.empty())
        text += "?" + query;
    return ZString(text.c_str(), int(text.size()));
}

// uri is emptied first, so nothing from an earlier parse survives. When false is returned it may
// hold the attributes read before the error and must not be used.
bool parsePkcs11Uri(const ZString& text, Pkcs11Uri& uri, ZString& error)
{
    uri = Pkcs11Uri();
    const std::string all(text.text(), size_t(text.length()));
    const size_t schemeLength = std::strlen(kHeldKeyScheme);
    if (all.compare(0, schemeLength, kHeldKeyScheme) != 0)
    {
        error = "not a pkcs11 URI";
        return false;
    }
    // Looks at the raw text, so a '#' escaped as "%23" inside a value is let through.
    if (all.find('#') != std::string::npos)
    {
        error = "pkcs11 URI with a fragment ('#')";
        return false;
    }
    const size_t question = all.find('?', schemeLength);
    const std::string path = all.substr(schemeLength, question == std::string::npos ? std::string::npos
                                                                                   : question - schemeLength);
    const std::string query = question == std::string::npos ? std::string() : all.substr(question + 1);
    // The path is read first, so its error is the one reported when both components are bad.
    if (!readComponent(path, false, uri, error) || !readComponent(query, true, uri, error))
        return false;
    // Applies only when a type was given. "type=" sets the flag with an empty value, matches none
    // of the five names and is refused.
    if (uri.hasType && uri.type != "private" && uri.type != "public" && uri.type != "cert"
        && uri.type != "secret-key" && uri.type != "data")
    {
        error = "unknown object type in pkcs11 URI";
        return false;
    }
    return true;
}
