#include "project/ProjectSigner.h"

#include "base/Files.h"
#include "base/ZStringList.h"
#include "base/platform/Platform.h"
#include "crypto/RsaKey.h"
#include "project/IniFile.h"
#include "project/ProjectSignature.h"

#include <cstdio>
#include <cstring>

using Zarn::ZString;
using Zarn::ZStringList;
namespace platform = Zarn::platform;

namespace
{

bool writeLine(FILE* file, const ZString& line)
{
    const size_t length = static_cast<size_t>(line.length());
    return std::fwrite(line.text(), 1, length, file) == length && std::fputc('\n', file) != EOF;
}

// Whether the file itself may be changed: a read-only project is refused rather than replaced,
// even where the folder would let a rename replace it.
bool isWritableFile(const ZString& path)
{
    FILE* file = platform::openFile(path, "r+b");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

} // namespace

ProjectSigner::ProjectSigner(Zarn::ErrorMessageCallback* sink, const ZString& privateKeyText_, const ZString& keyName_,
                             const ZString& signerName_)
    : messageSink(sink), privateKeyText(privateKeyText_), keyName(keyName_), signerName(signerName_)
{
}

void ProjectSigner::report(const char* format, const ZString& text) const
{
    if (messageSink == nullptr)
        return;
    if (std::strchr(format, '%') == nullptr)
        Zarn::reportError(messageSink, "%s", format);
    else
        messageSink->onErrorMessage(0, ZString::format(format, text.text()));
}

bool ProjectSigner::signFile(const ZString& path)
{
    IniFile document(path);
    if (!document.load())
    {
        report("Error: cannot load file: %s", path);
        return false;
    }
    if (!sign(document))
        return false;
    if (!writeSignedFile(document, path))
    {
        report("Error: cannot save file: %s", path);
        return false;
    }
    return true;
}

bool ProjectSigner::sign(IniFile& document) const
{
    if (privateKeyText.length() != kSigningKeyTextLength)
    {
        report("invalid private key for signing project file.");
        return false;
    }
    const ZString trimmedKeyName = keyName.trim();
    if (trimmedKeyName.length() < kMinNameLength)
    {
        report("internal Error: private key name is not valid.");
        return false;
    }
    if (signerName.trim().length() < kMinNameLength)
    {
        report("required registered user name is missing");
        return false;
    }

    uint8_t digest[kProjectDigestSize];
    computeDigest(document, signerName, digest);
    RsaKey key;
    key.setKeyText(privateKeyText);
    const ZString signature = key.sign(digest);
    // A key text of the right length can still be damaged; an empty signature must not be stored.
    if (signature.isEmpty())
    {
        report("invalid private key for signing project file.");
        return false;
    }
    storeSignature(document, trimmedKeyName, signature, signerName);
    return true;
}

bool ProjectSigner::writeSignedFile(const IniFile& document, const ZString& path) const
{
    if (!isWritableFile(path))
        return false;

    ZStringList lines;
    document.getAllLines(lines, ZString::empty);

    ZString tempPath;
    FILE* file = Zarn::createTempFile(path, tempPath);
    if (file == nullptr)
        return false;

    bool written = writeLine(file, kSignedFileHeader);
    for (int i = 0; written && i < lines.count(); ++i)
        written = writeLine(file, lines[i]);
    written = written && platform::flushToDisk(file);
    written = (std::fclose(file) == 0) && written;

    if (written && platform::copyPermissions(path, tempPath) && platform::renameFile(tempPath, path))
        return true;
    platform::deleteFile(tempPath);
    return false;
}
