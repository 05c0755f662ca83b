#include "crypto/RsaDer.h"

#include "crypto/Base64.h"

#include <initializer_list>


namespace
{

constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagBitString = 0x03;
constexpr uint8_t kTagOctetString = 0x04;
constexpr uint8_t kTagSequence = 0x30;

// An INTEGER's content as an unsigned number: its bytes without the leading zero bytes.
struct IntegerView
{
    const uint8_t* bytes;
    size_t length;

    bool isZero() const { return length == 0; }
    void copyTo(SecureBuffer& out) const
    {
        out.clear();
        out.append(bytes, length);
    }
};

IntegerView integerView(const uint8_t* content, size_t length)
{
    while (length > 0 && *content == 0)
    {
        ++content;
        --length;
    }
    return {content, length};
}

// What the walk tells its visitor about each INTEGER it counts.
enum class Visit
{
    more,   // keep walking
    done,   // the visitor has all it needs: the walk succeeds
    stop    // the visitor gives up: the walk fails
};

// Walks the DER elements in order without building a tree, descending into SEQUENCE and
// into the one wrapper type (BIT STRING for public keys, OCTET STRING for private keys) and
// skipping every other content. INTEGERs are counted while exactly one SEQUENCE header has
// been met, or after the first SEQUENCE inside the wrapper; any other element resets the
// count. visit(value) sees each counted INTEGER and says how to go on; onReset() hears of
// every reset and returns false to end the walk with failure.
template <typename Visitor, typename OnReset>
bool walkDer(const uint8_t* der, size_t size, uint8_t wrapperTag, Visitor&& visit, OnReset&& onReset)
{
    size_t pos = 0;
    int sequencesOutside = 0;
    int sequencesInside = 0;
    bool inWrapper = false;

    while (pos < size)
    {
        const uint8_t tag = der[pos++];
        if (pos >= size)
            return false;
        const uint8_t lengthByte = der[pos++];
        size_t length = 0;
        if (lengthByte < 0x80)
            length = lengthByte;
        else if (lengthByte >= 0x81 && lengthByte <= 0x84)
        {
            const size_t lengthBytes = lengthByte - 0x80u;
            if (size - pos < lengthBytes)
                return false;
            for (size_t i = 0; i < lengthBytes; ++i)
                length = (length << 8) | der[pos++];
        }
        else
            return false; // indefinite or wider lengths are not DER we accept
        if (length > size - pos)
            return false;

        if (tag == kTagSequence)
        {
            if (inWrapper)
            {
                if (++sequencesInside > 1)
                    return false;
            }
            else if (sequencesOutside < 2)
                ++sequencesOutside;
            if (!onReset())
                return false;
            continue; // descend
        }
        if (tag == wrapperTag)
        {
            if (inWrapper)
                return false;
            inWrapper = true;
            if (!onReset())
                return false;
            if (wrapperTag == kTagBitString)
            {
                if (length < 1)
                    return false;
                ++pos; // the count of unused bits
            }
            continue; // descend
        }
        if (tag == kTagInteger)
        {
            const bool counted = inWrapper ? sequencesInside == 1 : sequencesOutside == 1;
            if (counted)
            {
                const Visit result = visit(integerView(der + pos, length));
                if (result == Visit::done)
                    return true;
                if (result == Visit::stop)
                    return false;
            }
            pos += length;
            continue;
        }
        if (!onReset())
            return false;
        pos += length;
    }
    return false;
}

} // namespace

bool readPublicKeyDer(const uint8_t* der, size_t size, RsaNumbers& numbers)
{
    int count = 0;
    auto visit = [&](const IntegerView& value) {
        if (count == 0)
        {
            if (value.isZero())
                return Visit::more; // n is the first non-zero INTEGER
            value.copyTo(numbers.n);
            count = 1;
            return Visit::more;
        }
        value.copyTo(numbers.e);
        return Visit::done;
    };
    auto onReset = [&] {
        count = 0;
        return true;
    };
    return walkDer(der, size, kTagBitString, visit, onReset);
}

bool readPrivateKeyDer(const uint8_t* der, size_t size, PrivateKeyParts parts, RsaNumbers& numbers)
{
    numbers.hasCrt = false;
    // Index of the next INTEGER: 0 version, 1 n, 2 e, 3 d, 4 p, 5 q, 6 dP, 7 dQ, 8 qInv.
    int count = 0;
    bool haveD = false;
    SecureBuffer* const targets[] = {nullptr, &numbers.n, &numbers.e, &numbers.d, &numbers.p,
                                     &numbers.q, &numbers.dP, &numbers.dQ, &numbers.qInv};

    auto visit = [&](const IntegerView& value) {
        if (count == 0)
        {
            if (value.isZero())
                count = 1; // a non-zero version is not counted
            return Visit::more;
        }
        value.copyTo(*targets[count]);
        if (count == 2 && parts == PrivateKeyParts::publicOnly)
            return Visit::done;
        if (count == 3)
        {
            haveD = true;
            if (parts != PrivateKeyParts::withCrt)
                return Visit::done;
        }
        if (count == 8)
        {
            numbers.hasCrt = true;
            return Visit::done;
        }
        ++count;
        return Visit::more;
    };
    // Once d is read the key is complete; a reset while looking for the CRT values ends the
    // search (the walk's result then only depends on d).
    auto onReset = [&] {
        count = 0;
        return !haveD;
    };
    const bool walked = walkDer(der, size, kTagOctetString, visit, onReset);
    if (parts == PrivateKeyParts::withCrt)
    {
        if (!numbers.hasCrt)
            for (auto* value : {&numbers.p, &numbers.q, &numbers.dP, &numbers.dQ, &numbers.qInv})
                value->clear();
        return haveD;
    }
    return walked;
}

bool decodeKeyText(const Zarn::ZString& text, SecureBuffer& der)
{
    return !text.isEmpty() && base64Decode(text, der) && !der.isEmpty();
}

bool modulusFits(const RsaNumbers& numbers, int blockSize)
{
    return !numbers.n.isEmpty() && numbers.n.size() <= size_t(blockSize);
}
