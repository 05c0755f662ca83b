// SHA-1, AES-192-CBC and RSA-1024: ours next to OpenSSL's libcrypto on the same data.

#include "bench/BenchRatios.h"
#include "crypto/AesCipher.h"
#include "crypto/Base64.h"
#include "crypto/RsaKey.h"
#include "crypto/Sha1.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

struct Size
{
    const char* label;
    size_t bytes;
};
// Each size is a multiple of 16, so opensslAes can switch padding off and still end on a whole AES
// block: 1024 bytes are 64 blocks.
const Size kSizes[] = {{"1KB", 1024}, {"64KB", 64 * 1024}, {"16MB", 16 * 1024 * 1024}};
// Must equal the byte length of the modulus in BenchKey, since the same kind of block goes through
// both libraries: 1024 / 8 = 128.
constexpr int kBlock = RsaKey::kDefaultKeyBits / 8;

std::vector<uint8_t> randomBytes(size_t n)
{
    std::vector<uint8_t> bytes(n);
    RAND_bytes(bytes.data(), int(n));
    return bytes;
}

// The input is made before the loop, so generating it is not timed. A new Sha1 in each pass starts
// the hash over after finish() has closed the previous one.
void ourSha1(benchmark::State& state, Sha1::WordOrder order, size_t size)
{
    const auto data = randomBytes(size);
    uint8_t digest[Sha1::kDigestSize];
    for (auto _ : state)
    {
        Sha1 sha(order);
        sha.update(data.data(), uint32_t(data.size()));
        sha.finish();
        sha.getDigest(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Stands opposite both word orders of ourSha1, because OpenSSL's SHA1 computes the standard order
// alone.
void opensslSha1(benchmark::State& state, size_t size)
{
    const auto data = randomBytes(size);
    uint8_t digest[SHA_DIGEST_LENGTH];
    for (auto _ : state)
    {
        SHA1(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Cipher construction, key setup and IV derivation sit inside the timed loop on purpose:
// opensslAes also sets key and IV in each pass, so both sides pay for setup. At 1 KB that share
// weighs far more than at 16 MB.
void ourAes(benchmark::State& state, int direction, size_t size)
{
    const auto key = randomBytes(24);
    const auto data = randomBytes(size);
    std::vector<uint8_t> out(size);
    for (auto _ : state)
    {
        AesCipher cipher;
        cipher.setKey(key.data());
        cipher.setIvFromText(Zarn::ZString("bench"));
        benchmark::DoNotOptimize(cipher.process(direction, data.data(), int(size), out.data(), int(size), true));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void opensslAes(benchmark::State& state, int direction, size_t size)
{
    // 24 bytes are the 192 bits of the key; the IV below is one 16-byte block.
    const auto key = randomBytes(24);
    const auto iv = randomBytes(16);
    const auto data = randomBytes(size);
    // EVP may write up to one block more than it was given, hence the 16 spare bytes.
    std::vector<uint8_t> out(size + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state)
    {
        int length = 0, last = 0;
        // The context is reused, so this call restarts the CBC chain from the same key and IV.
        // Without it a pass would continue from the last block of the one before.
        EVP_CipherInit_ex(ctx, EVP_aes_192_cbc(), nullptr, key.data(), iv.data(), direction);
        // With padding on, encrypting 1024 bytes would give 1040, and decrypting would almost
        // surely fail in the final call, because the input is random bytes and not a real
        // ciphertext.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, out.data(), &length, data.data(), int(size));
        EVP_CipherFinal_ex(ctx, out.data() + length, &last);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// One 1024-bit key in both worlds; its PKCS #8 text has the 844 characters of a key file.
struct BenchKey
{
    // Owned here: the constructor frees each rejected key, and the destructor frees the accepted
    // one.
    EVP_PKEY* pkey = nullptr;
    Zarn::ZString privateText;
    Zarn::ZString publicText;

    // Draws keys until one has the required text length. DER integers gain a zero byte when their
    // top bit is set and lose leading zero bytes, so the encoded length varies from key to key.
    // Both texts come from the same pkey, so they always form a pair.
    BenchKey()
    {
        for (;;)
        {
            pkey = EVP_RSA_gen(1024);
            PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(pkey);
            privateText = encode([&](unsigned char** out) { return i2d_PKCS8_PRIV_KEY_INFO(info, out); });
            PKCS8_PRIV_KEY_INFO_free(info);
            publicText = encode([&](unsigned char** out) { return i2d_PUBKEY(pkey, out); });
            if (privateText.length() == RsaKey::kPrivateKeyTextLength)
                break;
            EVP_PKEY_free(pkey);
        }
    }
    ~BenchKey() { EVP_PKEY_free(pkey); }

    template <typename Encoder>
    static Zarn::ZString encode(Encoder encoder)
    {
        // A null pointer makes the i2d functions allocate the buffer themselves, which is why it
        // goes back through OPENSSL_free, after the text has been built from it.
        unsigned char* der = nullptr;
        const int length = encoder(&der);
        Zarn::ZString text = base64Encode(der, length);
        OPENSSL_free(der);
        return text;
    }
};

// The key is generated on the first call, not during registration, and then shared by the RSA
// benchmarks. Callers ask for it before their timed loop, so the search for a fitting key is not
// measured.
BenchKey& benchKey()
{
    static BenchKey key;
    return key;
}

// Raw RSA needs an input smaller than the modulus. A 1024-bit modulus is at least 2^1023, while a
// block whose first byte is zero stays below 2^1016, so it fits whatever the other bytes are.
std::vector<uint8_t> blockBelowModulus()
{
    auto block = randomBytes(kBlock);
    block[0] = 0;
    return block;
}

void ourRsaPrivate(benchmark::State& state, bool crt)
{
    RsaKey key;
    key.setKeyText(benchKey().privateText);
    const auto block = blockBelowModulus();
    uint8_t out[kBlock];
    for (auto _ : state)
    {
        const bool ok = crt ? key.applyPrivate(block.data(), kBlock, out) : key.applyPrivatePlain(block.data(), kBlock, out);
        if (!ok)
            state.SkipWithError("private operation failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void ourRsaPublic(benchmark::State& state)
{
    RsaKey key;
    key.setKeyText(benchKey().publicText);
    const auto block = blockBelowModulus();
    uint8_t out[kBlock];
    for (auto _ : state)
    {
        if (!key.applyPublic(block.data(), out))
            state.SkipWithError("public operation failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Without padding, signing is the bare private operation and encrypting the bare public one, which
// makes them the counterparts of ourRsaPrivate and ourRsaPublic.
void opensslRsa(benchmark::State& state, bool privateOperation)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(benchKey().pkey, nullptr);
    if (privateOperation)
        EVP_PKEY_sign_init(ctx);
    else
        EVP_PKEY_encrypt_init(ctx);
    // Has to follow the init call, which fixes the operation. The default PKCS #1 padding takes at
    // least 11 bytes, leaving room for 117, so a full 128-byte block would be refused.
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
    const auto block = blockBelowModulus();
    uint8_t out[kBlock];
    for (auto _ : state)
    {
        // Capacity on the way in, bytes written on the way out, so it is set again for each pass.
        size_t length = sizeof(out);
        const int result = privateOperation ? EVP_PKEY_sign(ctx, out, &length, block.data(), block.size())
                                            : EVP_PKEY_encrypt(ctx, out, &length, block.data(), block.size());
        if (result <= 0)
            state.SkipWithError("OpenSSL operation failed");
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(ctx);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void registerAll()
{
    for (const auto& size : kSizes)
    {
        const std::string s = size.label;
        const size_t n = size.bytes;
        benchmark::RegisterBenchmark(("sha1_standard/" + s + "/zarn").c_str(), ourSha1, Sha1::standard, n);
        benchmark::RegisterBenchmark(("sha1_standard/" + s + "/openssl").c_str(), opensslSha1, n);
        benchmark::RegisterBenchmark(("sha1_littleEndianWords/" + s + "/zarn").c_str(), ourSha1,
                                     Sha1::littleEndianWords, n);
        benchmark::RegisterBenchmark(("sha1_littleEndianWords/" + s + "/openssl").c_str(), opensslSha1, n);
        benchmark::RegisterBenchmark(("aes192cbc_encrypt/" + s + "/zarn").c_str(), ourAes, AesCipher::kEncrypt, n);
        benchmark::RegisterBenchmark(("aes192cbc_encrypt/" + s + "/openssl").c_str(), opensslAes, 1, n);
        benchmark::RegisterBenchmark(("aes192cbc_decrypt/" + s + "/zarn").c_str(), ourAes, AesCipher::kDecrypt, n);
        benchmark::RegisterBenchmark(("aes192cbc_decrypt/" + s + "/openssl").c_str(), opensslAes, 0, n);
    }
    // Both private variants are set against the same OpenSSL operation; the flag changes our side
    // alone.
    benchmark::RegisterBenchmark("rsa1024_private_plain/zarn", ourRsaPrivate, false);
    benchmark::RegisterBenchmark("rsa1024_private_plain/openssl", opensslRsa, true);
    benchmark::RegisterBenchmark("rsa1024_private_crt/zarn", ourRsaPrivate, true);
    benchmark::RegisterBenchmark("rsa1024_private_crt/openssl", opensslRsa, true);
    benchmark::RegisterBenchmark("rsa1024_public/zarn", ourRsaPublic);
    benchmark::RegisterBenchmark("rsa1024_public/openssl", opensslRsa, false);

    // Each first argument is a registered name without its /zarn or /openssl ending, so renaming a
    // benchmark above means renaming it here too.
    nameRatio("sha1_standard/16MB", "sha1-std-16MB");
    nameRatio("sha1_littleEndianWords/16MB", "sha1-le-16MB");
    nameRatio("aes192cbc_encrypt/16MB", "aes-enc-16MB");
    nameRatio("aes192cbc_decrypt/16MB", "aes-dec-16MB");
    nameRatio("rsa1024_private_crt", "rsa-private");
    nameRatio("rsa1024_public", "rsa-public");
}

// Registered before main runs them.
const bool registered = (registerAll(), true);

} // namespace
