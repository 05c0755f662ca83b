/*
 * Turns private key texts into libcrypto keys and shares recently made ones between callers.
 * preparedPrivateKey searches one process-wide list under a mutex; on a miss it decodes the text,
 * reads its numbers, loads the public half and builds the EVP_PKEY without holding the lock. A
 * failed step comes back as null. Results are shared pointers, so a key dropped from the list
 * lives on until its last user lets go.
 */
#include "crypto/RsaPrivateKeys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace
{

// Distinct keys kept: a user signs with one key at a time, inspection tries a handful.
constexpr size_t kKeptKeys = 8;

struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct ParamBuildFree
{
    void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
// The parameter block holds copies of d and the CRT values: cleansed before it is freed.
struct ParamsClearFree
{
    void operator()(OSSL_PARAM* params) const
    {
        // The array carries no length: the entry with a null key ends it. Cleansing comes first,
        // since OSSL_PARAM_free releases the values together with the array.
        for (OSSL_PARAM* param = params; param != nullptr && param->key != nullptr; ++param)
            if (param->data != nullptr)
                OPENSSL_cleanse(param->data, param->data_size);
        OSSL_PARAM_free(params);
    }
};

Bignum bignumOf(const SecureBuffer& bytes)
{
    return integerFromBytes(bytes.data(), bytes.size());
}

// The CRT values are worth giving to libcrypto only when they describe this modulus.
bool crtUsable(const RsaNumbers& numbers, const BIGNUM* n, BN_CTX* context)
{
    // False is no error: makeKey then builds the key from n, e and d alone.
    if (!numbers.hasCrt || numbers.dP.isEmpty() || numbers.dQ.isEmpty() || numbers.qInv.isEmpty())
        return false;
    const Bignum p = bignumOf(numbers.p), q = bignumOf(numbers.q), product(BN_new());
    // Both factors must exceed 1, or p = 1 with q = n would pass the product test below without
    // factoring anything. With p = 11 and q = 13, only n = 143 passes.
    if (!p || !q || !product || BN_cmp(p.get(), BN_value_one()) <= 0 || BN_cmp(q.get(), BN_value_one()) <= 0)
        return false;
    return BN_mul(product.get(), p.get(), q.get(), context) == 1 && BN_cmp(product.get(), n) == 0;
}

// libcrypto's key of n, e and d (and the CRT values when usable); null when it refuses them.
EVP_PKEY* makeKey(const RsaNumbers& numbers, bool useCrt, BN_CTX* context)
{
    const Bignum n = bignumOf(numbers.n), e = bignumOf(numbers.e), d = bignumOf(numbers.d);
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
    if (!n || !e || !d || !build)
        return nullptr;
    bool pushed = OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) == 1
                  && OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) == 1
                  && OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) == 1;
    // Declared outside the block because the builder refers to pushed numbers without copying them
    // until OSSL_PARAM_BLD_to_param runs; freeing them earlier would leave it with dangling
    // pointers.
    Bignum crt[5];
    if (pushed && useCrt && crtUsable(numbers, n.get(), context))
    {
        const char* const names[5] = {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2,
                                      OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2,
                                      OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
        const SecureBuffer* const values[5] = {&numbers.p, &numbers.q, &numbers.dP, &numbers.dQ, &numbers.qInv};
        for (int i = 0; i < 5 && pushed; ++i)
        {
            crt[i] = bignumOf(*values[i]);
            // names and values pair up by index. Once the CRT values are judged usable, one that
            // fails to convert or push fails the whole key, with no return to n, e and d.
            pushed = crt[i] && OSSL_PARAM_BLD_push_BN(build.get(), names[i], crt[i].get()) == 1;
        }
    }
    if (!pushed)
        return nullptr;
    std::unique_ptr<OSSL_PARAM, ParamsClearFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> maker(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    // Filled by EVP_PKEY_fromdata on success and then owned by the caller; prepare stores it where
    // ~PreparedPrivateKey frees it.
    EVP_PKEY* key = nullptr;
    if (!params || !maker || EVP_PKEY_fromdata_init(maker.get()) != 1
        || EVP_PKEY_fromdata(maker.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return nullptr;
    return key;
}

std::shared_ptr<const PreparedPrivateKey> prepare(const Zarn::ZString& text, bool useCrt, int blockSize)
{
    SecureBuffer der;
    const BnContext context = makeBnContext();
    if (!context || !decodeKeyText(text, der))
        return nullptr;
    RsaNumbers numbers;
    const auto parts = useCrt ? PrivateKeyParts::withCrt : PrivateKeyParts::privateExponent;
    if (!readPrivateKeyDer(der.data(), der.size(), parts, numbers) || !modulusFits(numbers, blockSize))
        return nullptr;
    auto prepared = std::make_shared<PreparedPrivateKey>();
    if (!prepared->publicHalf.load(numbers, context.get()))
        return nullptr;
    prepared->key = makeKey(numbers, useCrt, context.get());
    return prepared->key != nullptr ? prepared : nullptr;
}

// The kept keys, oldest first. Emptied at exit before libcrypto's own clean-up runs.
class KeptKeys
{
public:
    struct Entry
    {
        Zarn::ZString text;
        bool useCrt;
        int blockSize;
        std::shared_ptr<const PreparedPrivateKey> key;
    };

    // The first call sets up the list once, even when threads race for it. The list is never
    // deleted, so the exit handler still finds a valid object.
    static KeptKeys& instance()
    {
        // libcrypto registers its clean-up at initialisation; ours, registered after it, runs first.
        static KeptKeys* const kept = [] {
            OPENSSL_init_crypto(0, nullptr);
            std::atexit([] { instance().clear(); });
            return new KeptKeys;
        }();
        return *kept;
    }

    // All three values must match, so one text can take several slots. The pointer is copied under
    // the lock, which keeps the key alive if another thread evicts the entry right after.
    std::shared_ptr<const PreparedPrivateKey> find(const Zarn::ZString& text, bool useCrt, int blockSize)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const Entry& entry : entries)
            if (entry.useCrt == useCrt && entry.blockSize == blockSize && entry.text == text)
                return entry.key;
        return nullptr;
    }

    void keep(Entry entry)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // The front entry is the oldest by insertion, and find does not move what it returns: with
        // eight kept, a ninth drops the first even if it was used a moment ago.
        if (entries.size() >= kKeptKeys)
            entries.erase(entries.begin());
        entries.push_back(std::move(entry));
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        entries.clear();
    }

private:
    std::mutex mutex;
    std::vector<Entry> entries;
};

} // namespace

PreparedPrivateKey::PreparedPrivateKey() = default;

PreparedPrivateKey::~PreparedPrivateKey()
{
    EVP_PKEY_free(key);
}

std::shared_ptr<const PreparedPrivateKey> preparedPrivateKey(const Zarn::ZString& privateKeyText, bool useCrt,
                                                             int blockSize)
{
    KeptKeys& kept = KeptKeys::instance();
    if (auto found = kept.find(privateKeyText, useCrt, blockSize))
        return found;
    // Unusable texts are not kept: each try fails again at the same cost as before.
    auto prepared = prepare(privateKeyText, useCrt, blockSize);
    // Two threads that miss together may each build and keep the same key; find then returns the
    // earlier entry.
    if (prepared)
        kept.keep({privateKeyText, useCrt, blockSize, prepared});
    return prepared;
}
