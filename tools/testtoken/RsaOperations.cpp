/*
 * Does RSA signing and key generation with libcrypto on keys held as maps from attribute type to
 * big-endian bytes. Signing turns the data into one block as long as the modulus, by hashing,
 * padding or zero-filling as the mechanism asks, and then raises it to the private exponent.
 * Generation goes the other way and writes the numbers of a new pair into two objects. Nothing is
 * kept between calls, and failures come back as PKCS #11 return values.
 */
#include "RsaOperations.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

namespace testtoken
{

namespace
{

// DER DigestInfo header of a SHA-1 hash, which CKM_SHA1_RSA_PKCS puts before the hash it pads.
const std::string kSha1DigestInfo("\x30\x21\x30\x09\x06\x05\x2b\x0e\x03\x02\x1a\x05\x00\x04\x14", 15);
// Bytes of padding CKM_RSA_PKCS needs at least: 00 01, eight FF, 00.
constexpr size_t kPkcs1Overhead = 11;

using Number = std::unique_ptr<BIGNUM, void (*)(BIGNUM*)>;
using Context = std::unique_ptr<BN_CTX, void (*)(BN_CTX*)>;

// A missing or empty attribute gives null, which callers must test for. BN_clear_free wipes the
// number when it is released, as it may be a private one.
Number numberOf(const Object& key, CK_ATTRIBUTE_TYPE type)
{
    const auto found = key.find(type);
    if (found == key.end() || found->second.empty())
        return Number(nullptr, BN_clear_free);
    return Number(BN_bin2bn(reinterpret_cast<const unsigned char*>(found->second.data()), int(found->second.size()),
                            nullptr),
                  BN_clear_free);
}

// The shortest big-endian form, without leading zeros: 65537 becomes the three bytes 01 00 01.
std::string bytesOf(const BIGNUM* number)
{
    std::string bytes(size_t(BN_num_bytes(number)), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(&bytes[0]));
    return bytes;
}

// EMSA-PKCS1-v1_5 block type 1 of size bytes around data.
std::string padded(const std::string& data, size_t size)
{
    // The caller must have checked that data leaves room for the padding, or the subtraction would
    // wrap. For a SHA-1 hash and a 128-byte modulus, data is 15 + 20 = 35 bytes, so 128 - 35 - 3 =
    // 90 bytes of FF fill the block.
    return std::string("\x00\x01", 2) + std::string(size - data.size() - 3, '\xff') + std::string(1, '\0') + data;
}

// block^d mod n, block being one modulus-sized big-endian number below n.
CK_RV rawPrivate(const Object& key, const std::string& block, std::string& out)
{
    const Number n = numberOf(key, CKA_MODULUS), d = numberOf(key, CKA_PRIVATE_EXPONENT);
    if (!n || !d)
        return CKR_KEY_TYPE_INCONSISTENT;
    const Number input(BN_bin2bn(reinterpret_cast<const unsigned char*>(block.data()), int(block.size()), nullptr),
                       BN_clear_free);
    Number result(BN_new(), BN_clear_free);
    const Context context(BN_CTX_new(), BN_CTX_free);
    if (!input || !result || !context)
        return CKR_HOST_MEMORY;
    // RSA is defined only for numbers below the modulus. A padded block starts with 00 and so is
    // always below; a full-length CKM_RSA_X_509 input may not be.
    if (BN_cmp(input.get(), n.get()) >= 0)
        return CKR_DATA_INVALID;
    // The constant-time variant keeps the run time from depending on the private exponent; it
    // needs an odd modulus and fails otherwise.
    if (!BN_mod_exp_mont_consttime(result.get(), input.get(), d.get(), n.get(), context.get(), nullptr))
        return CKR_GENERAL_ERROR;
    // The result is padded with leading zeros to the block's length. Without that, about one
    // signature in 256 would come out a byte short.
    out.assign(block.size(), '\0');
    return BN_bn2binpad(result.get(), reinterpret_cast<unsigned char*>(&out[0]), int(out.size())) == int(out.size())
               ? CKR_OK
               : CKR_GENERAL_ERROR;
}

bool sha1(const std::string& data, std::string& hash)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr))
        return false;
    hash.assign(reinterpret_cast<const char*>(digest), length);
    return true;
}

} // namespace

bool signsWith(CK_MECHANISM_TYPE mechanism)
{
    return mechanism == CKM_RSA_PKCS || mechanism == CKM_RSA_X_509 || mechanism == CKM_SHA1_RSA_PKCS;
}

// Counted from the number itself, so leading zero bytes in the stored attribute do not lengthen
// the signature.
size_t modulusSize(const Object& key)
{
    const Number n = numberOf(key, CKA_MODULUS);
    return n ? size_t(BN_num_bytes(n.get())) : 0;
}

CK_RV signWith(CK_MECHANISM_TYPE mechanism, const Object& key, const std::string& data, std::string& out)
{
    const size_t size = modulusSize(key);
    if (size == 0)
        return CKR_KEY_TYPE_INCONSISTENT;
    std::string message = data;
    if (mechanism == CKM_SHA1_RSA_PKCS)
    {
        std::string hash;
        if (!sha1(data, hash))
            return CKR_GENERAL_ERROR;
        // From here on CKM_SHA1_RSA_PKCS is CKM_RSA_PKCS over header and hash.
        message = kSha1DigestInfo + hash;
    }
    switch (mechanism)
    {
    case CKM_RSA_X_509:
        if (message.size() > size)
            return CKR_DATA_LEN_RANGE;
        // Raw RSA takes its input as a number: shorter input has leading zeros.
        return rawPrivate(key, std::string(size - message.size(), '\0') + message, out);
    case CKM_RSA_PKCS:
    case CKM_SHA1_RSA_PKCS:
        // With a 128-byte modulus at most 117 bytes fit. This check is also what keeps the length
        // in padded() from wrapping.
        if (message.size() + kPkcs1Overhead > size)
            return CKR_DATA_LEN_RANGE;
        return rawPrivate(key, padded(message, size), out);
    default:
        return CKR_MECHANISM_INVALID;
    }
}

CK_RV generateRsaPair(CK_ULONG bits, const std::string& publicExponent, Object& publicKey, Object& privateKey)
{
    const std::string exponent = publicExponent.empty() ? std::string("\x01\x00\x01", 3) : publicExponent;
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                   EVP_PKEY_CTX_free);
    // The context takes a copy of the exponent (set1), so e stays ours to free.
    Number e(BN_bin2bn(reinterpret_cast<const unsigned char*>(exponent.data()), int(exponent.size()), nullptr),
             BN_free);
    EVP_PKEY* made = nullptr;
    if (!context || !e || EVP_PKEY_keygen_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), int(bits)) <= 0
        || EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), e.get()) <= 0
        || EVP_PKEY_generate(context.get(), &made) <= 0)
        return CKR_GENERAL_ERROR;
    const std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pair(made, EVP_PKEY_free);
    const struct
    {
        const char* name;
        CK_ATTRIBUTE_TYPE type;
        bool isPublic;
    } parts[] = {
        { OSSL_PKEY_PARAM_RSA_N, CKA_MODULUS, true },
        { OSSL_PKEY_PARAM_RSA_E, CKA_PUBLIC_EXPONENT, true },
        { OSSL_PKEY_PARAM_RSA_D, CKA_PRIVATE_EXPONENT, false },
        { OSSL_PKEY_PARAM_RSA_FACTOR1, CKA_PRIME_1, false },
        { OSSL_PKEY_PARAM_RSA_FACTOR2, CKA_PRIME_2, false },
        { OSSL_PKEY_PARAM_RSA_EXPONENT1, CKA_EXPONENT_1, false },
        { OSSL_PKEY_PARAM_RSA_EXPONENT2, CKA_EXPONENT_2, false },
        { OSSL_PKEY_PARAM_RSA_COEFFICIENT1, CKA_COEFFICIENT, false },
    };
    // libcrypto allocates each number because value starts as null; held frees it. The private
    // object gets the public numbers too, as signing needs the modulus. A failure midway leaves
    // the objects half filled, so the caller must drop them.
    for (const auto& part : parts)
    {
        BIGNUM* value = nullptr;
        if (!EVP_PKEY_get_bn_param(pair.get(), part.name, &value))
            return CKR_GENERAL_ERROR;
        const Number held(value, BN_clear_free);
        privateKey[part.type] = bytesOf(value);
        if (part.isPublic)
            publicKey[part.type] = bytesOf(value);
    }
    publicKey[CKA_MODULUS_BITS] = numberBytes(bits);
    return CKR_OK;
}

} // namespace testtoken
