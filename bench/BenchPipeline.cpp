/*
 * Signs and encrypts a project directly through OpenSSL, and supplies the key, test projects,
 * thread split and memory figures used around that work. The source is read into the caller's
 * buffer and cut into line views; a trimmed, sorted selection of them is hashed and signed, and
 * the same views later fill the container's payload, so the buffer must stay unchanged throughout.
 * The signed text is in place before the container is built. The key is made on the first
 * benchKey() call, so a timed caller should make that call beforehand.
 */
#include "bench/BenchPipeline.h"

#include "base/Files.h"
#include "base/ZString.h"
#include "base/platform/Platform.h"
#include "crypto/Base64.h"
#include "crypto/RsaKey.h"
#include "encrypted/EncryptedContainer.h"
#include "encrypted/ProjectEncryptor.h"
#include "project/IniFile.h"
#include "project/ProjectSignature.h"
#include "project/ProjectSigner.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <malloc.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace bench
{

using Zarn::ZString;
namespace platform = Zarn::platform;

namespace
{

constexpr int kBlock = RsaKey::kDefaultKeyBits / 8;

// Called with a null output pointer, OpenSSL's i2d functions allocate the buffer themselves, so it
// has to go back through OPENSSL_free.
ZString encodeDer(int (*encoder)(const void*, unsigned char**), const void* object)
{
    unsigned char* der = nullptr;
    const int length = encoder(object, &der);
    const ZString text = base64Encode(der, length);
    OPENSSL_free(der);
    return text;
}

int encodePkcs8(const void* info, unsigned char** out)
{
    return i2d_PKCS8_PRIV_KEY_INFO(static_cast<const PKCS8_PRIV_KEY_INFO*>(info), out);
}

// One 1024-bit key in both worlds. Keys are made until the PKCS #8 text has the 844 characters
// a signer accepts (the integers' leading zero bytes vary the DER length).

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isSignaturesHeader(std::string_view line)
{
    constexpr std::string_view name = "[signatures]";
    if (line.size() != name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (char(std::tolower(static_cast<unsigned char>(line[i]))) != name[i])
            return false;
    return true;
}

// The views point into text, which must outlive them unchanged. A final line break adds no empty
// line: "a\n\nb\n" gives a, an empty line and b. A carriage return stays in its view.
std::vector<std::string_view> splitLines(const std::string& text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    return lines;
}

// The canonical digest input: trimmed lines outside "Signatures" without blank and comment lines,
// sorted byte-wise, joined without separators, then the signer name.
std::string canonicalBytes(const std::vector<std::string_view>& lines)
{
    std::vector<std::string_view> kept;
    kept.reserve(lines.size());
    bool inSignatures = false;
    size_t total = std::strlen(kSignerName);
    for (std::string_view line : lines)
    {
        line = trimmed(line);
        // The state changes before the line is tested, so the Signatures header is dropped with
        // its section, while the next header ends the skipping and is kept.
        if (!line.empty() && line.front() == '[')
            inSignatures = isSignaturesHeader(line);
        if (inSignatures || line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        kept.push_back(line);
        total += line.size();
    }
    // Sorting makes the digest independent of line order. The lines "[B]", " b=2 ", "; x" and
    // "a=1" give "[B]a=1b=2" followed by the signer name, as '[' sorts before lower-case letters.
    std::sort(kept.begin(), kept.end());
    std::string bytes;
    bytes.reserve(total);
    for (std::string_view line : kept)
        bytes += line;
    bytes += kSignerName;
    return bytes;
}

// The size comes from seeking to the end. An empty file succeeds with empty text; a failed ftell
// gives -1 and so false.
bool readWhole(const ZString& path, std::string& text)
{
    FILE* file = platform::openFile(path, "rb");
    if (file == nullptr)
        return false;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    text.resize(size > 0 ? size_t(size) : 0);
    const bool ok = size >= 0 && std::fread(&text[0], 1, text.size(), file) == text.size();
    std::fclose(file);
    return ok;
}

// The same protocol as ours: exclusive temporary file beside the target, flushed, renamed.
bool replaceFile(const ZString& path, std::initializer_list<std::string_view> pieces)
{
    ZString tempPath;
    FILE* file = Zarn::createTempFile(path, tempPath);
    if (file == nullptr)
        return false;
    // Each step needs the ones before it, and the flush precedes the rename, so the target name
    // isn't given to contents still unwritten. fclose runs even after a failure.
    bool ok = true;
    for (std::string_view piece : pieces)
        ok = ok && std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
    ok = ok && platform::flushToDisk(file);
    ok = (std::fclose(file) == 0) && ok;
    if (ok && platform::renameFile(tempPath, path))
        return true;
    platform::deleteFile(tempPath);
    return false;
}

void appendLe32(std::string& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes += char(uint8_t(value >> shift));
}

// The length counts bytes without a terminator, and none is written: "Bench Signer" becomes 0C 00
// 00 00 and its 12 characters.
void appendField(std::string& bytes, const char* text)
{
    appendLe32(bytes, uint32_t(std::strlen(text)));
    bytes += text;
}

// Reads the unsigned source (it stays unsigned, so every round does the same work), writes the
// signed text over the project and the encrypted copy beside it.

} // namespace

// ---- Key ---------------------------------------------------------------------------------------

BenchKey::BenchKey()
{
    for (;;)
    {
        pkey = EVP_RSA_gen(RsaKey::kDefaultKeyBits);
        if (pkey == nullptr)
            std::abort();
        PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(pkey);
        privateText = encodeDer(encodePkcs8, info);
        PKCS8_PRIV_KEY_INFO_free(info);
        if (privateText.length() == kSigningKeyTextLength)
            return;
        EVP_PKEY_free(pkey);
    }
}

BenchKey::~BenchKey()
{
    EVP_PKEY_free(pkey);
}

BenchKey& benchKey()
{
    static BenchKey key;
    return key;
}

// ---- Peak memory ---------------------------------------------------------------------------------

long statusKiB(const char* field)
{
    FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr)
        return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(field);
    // The colon must follow directly, so a name that merely begins a longer one doesn't match.
    // strtol stops at the unit after the number.
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
        {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    std::fclose(file);
    return value;
}


PeakMemory::PeakMemory()
{
    // Heap pages an earlier case freed but kept would otherwise count as this case's peak.
    malloc_trim(0);
    // Writing 5 here makes Linux reset VmHWM to the current resident size. The text is buffered
    // and may reach the kernel only at fclose, so that result counts too. VmRSS is read afterwards
    // as the base for the growth.
    FILE* file = std::fopen("/proc/self/clear_refs", "w");
    resetWorked = file != nullptr && std::fputs("5", file) >= 0;
    if (file != nullptr)
        resetWorked = (std::fclose(file) == 0) && resetWorked;
    startKiB = statusKiB("VmRSS");
}

void PeakMemory::report(benchmark::State& state) const
{
    long peak = resetWorked ? statusKiB("VmHWM") : -1;
    if (peak < 0)
    {
        // Without a reset only the peak of the whole process is known.
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        peak = usage.ru_maxrss;
    }
    state.counters["peak_MB"] = double(peak) / 1024.0;
    state.counters["grew_MB"] = double(peak - startKiB) / 1024.0;
}

// ---- Projects on disk ------------------------------------------------------------------------------

bool writeProject(const ZString& path, size_t bytes, int seed)
{
    FILE* file = platform::openFile(path, "wb");
    if (file == nullptr)
        return false;
    std::string chunk;
    size_t written = 0;
    char line[200];
    bool ok = true;
    // Sections are written whole, so the file can exceed the requested size by part of a section;
    // a size of 0 leaves it empty.
    for (int section = 0; ok && written < bytes; ++section)
    {
        chunk.clear();
        std::snprintf(line, sizeof line, "; track %d of project %d\n[Track%06d]\n", section, seed, section);
        chunk += line;
        for (int i = 0; i < 40; ++i)
        {
            // The outer blanks give trimming something to do. Values are repeatable: seed 1,
            // section 2 and index 3 give 14 + 3 + 1 = 18 and 3 * 13 = 39, hence "Parameter03 =
            // 18.039".
            std::snprintf(line, sizeof line, "  Parameter%02d = %d.%03d ; gain stage %d, \"quoted\" text  \n", i,
                          (section * 7 + i + seed) % 100000, i * 13 % 1000, i);
            chunk += line;
        }
        chunk += "\n";
        ok = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
        written += chunk.size();
    }
    return (std::fclose(file) == 0) && ok;
}

ZString containerPathFor(const ZString& project)
{
    return project + ".zove";
}

// ---- The OpenSSL pipeline ------------------------------------------------------------------------

bool opensslSignAndEncrypt(const ZString& path, std::string& text)
{
    EVP_PKEY* pkey = benchKey().pkey;
    if (!readWhole(path, text))
        return false;
    const std::vector<std::string_view> lines = splitLines(text);

    unsigned char digest[SHA_DIGEST_LENGTH];
    const std::string canonical = canonicalBytes(lines);
    SHA1(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), digest);

    unsigned char signature[kBlock];
    size_t signatureLength = sizeof signature;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // EVP_DigestSign hashes its input itself, so the signature covers the SHA-1 of the 20-byte
    // digest, not the digest directly.
    bool ok = EVP_DigestSignInit(md, nullptr, EVP_sha1(), nullptr, pkey) == 1 &&
              EVP_DigestSign(md, signature, &signatureLength, digest, sizeof digest) == 1;
    EVP_MD_CTX_free(md);
    if (!ok)
        return false;

    std::string signedHead = kSignedFileHeader;
    signedHead += '\n';
    // The tail follows the source text with nothing between them, so the source must end with a
    // line break for [Signatures] to start its own line; writeProject's files do.
    std::string signedTail = std::string("[Signatures]\nSigName-1=") + kKeyName + "\nSignature-1=" +
                             base64Encode(signature, int(signatureLength)).text() + "\nSignedBy-1=" + kSignerName +
                             "\n";
    const ZString signedPath = path + ".signed";
    if (!replaceFile(signedPath, {signedHead, text, signedTail}))
        return false;

    // The session key, right-aligned in one block as a 24-byte big-endian number.
    unsigned char sessionKey[kSessionKeySize];
    // Without padding, RSA input must be exactly as long as the modulus, here 1024 / 8 = 128
    // bytes. The 104 leading zero bytes also keep the number below the modulus.
    unsigned char block[kBlock] = {};
    unsigned char wrapped[kBlock];
    size_t wrappedLength = sizeof wrapped;
    RAND_bytes(sessionKey, sizeof sessionKey);
    std::memcpy(block + kBlock - kSessionKeySize, sessionKey, kSessionKeySize);
    EVP_PKEY_CTX* rsa = EVP_PKEY_CTX_new(pkey, nullptr);
    ok = EVP_PKEY_sign_init(rsa) == 1 && EVP_PKEY_CTX_set_rsa_padding(rsa, RSA_NO_PADDING) == 1 &&
         EVP_PKEY_sign(rsa, wrapped, &wrappedLength, block, sizeof block) == 1;
    EVP_PKEY_CTX_free(rsa);
    if (!ok)
        return false;

    // Integers are little-endian. The names carry a length, whereas the wrapped key is written
    // bare, as the RSA key fixes its size.
    std::string header;
    appendLe32(header, kTagMagic);
    appendLe32(header, kContainerVersion);
    appendLe32(header, kTagKeyName);
    appendField(header, kKeyName);
    appendLe32(header, kTagSignerName);
    appendField(header, kSignerName);
    appendLe32(header, kTagSessionKey);
    header.append(reinterpret_cast<const char*>(wrapped), wrappedLength);
    appendLe32(header, kTagData);

    // Payload: date, the signed lines with CR LF, zero-filled to whole blocks.
    const std::vector<std::string_view> tailLines = splitLines(signedTail);
    size_t payloadSize = kPayloadPrefixSize + signedHead.size() + 2;
    for (const auto* group : {&lines, &tailLines})
        for (std::string_view line : *group)
            payloadSize += line.size() + 2;
    std::string payload;
    payload.reserve(payloadSize + 16);
    appendLe32(payload, kTagDate);
    // The year takes the low 16 bits, the month the next 8 and the day the top 8. The date is
    // fixed, so it doesn't vary between runs.
    appendLe32(payload, 2026u | 12u << 16 | 15u << 24);
    appendLe32(payload, kTagProject);
    payload.append(signedHead.data(), signedHead.size() - 1);
    payload += "\r\n";
    for (const auto* group : {&lines, &tailLines})
        for (std::string_view line : *group)
        {
            payload.append(line.data(), line.size());
            payload += "\r\n";
        }
    // Rounds up to a multiple of 16: 33 bytes become 48, while 32 stay 32 and gain no extra block.
    payload.resize((payload.size() + 15) / 16 * 16, '\0');

    unsigned char iv[16] = {};
    const std::string ivText = std::string(kKeyName) + kSignerName;
    // Folds both names into 16 bytes by XOR; the header carries them, so the IV needs no field of
    // its own. "Bench Studio Key" fills exactly 16 bytes, so the signer name starts again at byte
    // 0, and the seven leading characters they share cancel to 0.
    for (size_t i = 0; i < ivText.size(); ++i)
        iv[i % 16] ^= uint8_t(ivText[i]);
    int produced = 0;
    EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
    // The 24-byte session key fits AES-192. With padding off and whole blocks given,
    // EVP_EncryptUpdate writes the complete result and no final call is needed.
    ok = EVP_EncryptInit_ex(aes, EVP_aes_192_cbc(), nullptr, sessionKey, iv) == 1 &&
         EVP_CIPHER_CTX_set_padding(aes, 0) == 1 &&
         EVP_EncryptUpdate(aes, reinterpret_cast<unsigned char*>(&payload[0]), &produced,
                           reinterpret_cast<const unsigned char*>(payload.data()), int(payload.size())) == 1;
    EVP_CIPHER_CTX_free(aes);
    // Encrypted in place: CBC with whole blocks allows it, and no second copy is held. The folder
    // of both new names is flushed once, as ours is before a file is reported done.
    return ok && replaceFile(containerPathFor(path), {header, payload}) &&
           platform::syncFolder(path.getParentFolder());
}

// With one thread nothing is started and the caller does all the work. share runs concurrently and
// must not throw: an exception in a started thread, or here before the joins, ends the program.
void runShares(int threads, const std::function<void(int first)>& share)
{
    std::vector<std::thread> others;
    for (int first = 1; first < threads; ++first)
        others.emplace_back(share, first);
    share(0);
    for (std::thread& other : others)
        other.join();
}

} // namespace bench
