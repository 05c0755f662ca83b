// zarn-batch-check KEY_NAME KEY_TEXT_FILE FOLDER ORIGINALS
//
// After a signing batch into FOLDER was cut short, checks every file there against the
// untouched copies in ORIGINALS: each project is byte for byte its original, or signed with the
// key and otherwise holding exactly the original's lines; each container decrypts with the key
// to exactly the lines of its signed project; anything else is one of the program's temporary
// files, which no drop or listing takes. Prints one line per fault and a summary; exit code 0
// when nothing is wrong.

#include "base/FileReplace.h"
#include "base/Files.h"
#include "base/ZStringList.h"
#include "base/platform/Platform.h"
#include "encrypted/ProjectDecryptor.h"
#include "project/IniFile.h"
#include "project/ProjectSignature.h"
#include "project/ProjectVerifier.h"

#include <cstdio>
#include <string>
#include <vector>

using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

// Each file in FOLDER raises exactly one of these; a file of ORIGINALS that FOLDER lacks raises
// bad as well.
struct Counts
{
    int original = 0;
    int signedProjects = 0;
    int containers = 0;
    int temporary = 0;
    int bad = 0;
};

// The listing takes a plain callback with a context pointer, so the lambda captures nothing and
// reaches the vector through context.
std::vector<std::string> namesIn(const ZString& folder)
{
    std::vector<std::string> names;
    Zarn::platform::listFolderFiles(folder, [](const ZString& name, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(name.text());
    }, &names);
    return names;
}

// The whole file as a string that may hold NUL bytes. loadFile hands over an array which is freed
// here once copied.
std::string bytesOf(const ZString& path)
{
    uint8_t* data = nullptr;
    int length = 0;
    if (!Zarn::loadFile(path, data, length))
        return std::string("\x01unreadable");
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    delete[] data;
    return bytes;
}

ZStringList linesOf(const IniFile& document, const ZString& excluded)
{
    ZStringList lines;
    document.getAllLines(lines, excluded);
    return lines;
}

// Returns nothing, so the checks can report a fault and leave in one statement, "return bad(...)".
void bad(Counts& counts, const ZString& path, const char* what)
{
    std::printf("BAD %s: %s\n", path.text(), what);
    ++counts.bad;
}

void checkProject(const ZString& path, const ZString& original, const ZStringList& keyTexts,
                  const ZStringList& keyNames, Counts& counts)
{
    // The byte comparison comes first: a project the batch had not reached yet needs no signature
    // to pass.
    if (bytesOf(path) == bytesOf(original))
    {
        ++counts.original;
        return;
    }
    // From here on the file has been changed, so it must verify with the one key given.
    ProjectVerifier verifier(keyTexts, keyNames, nullptr);
    if (!verifier.verifyFile(path))
        return bad(counts, path, "neither the original nor verifying");
    IniFile signedDocument(path);
    IniFile originalDocument(original);
    // The signatures section is left out on both sides, since signing changes it; a difference in
    // any other line is a fault.
    if (!signedDocument.load() || !originalDocument.load() ||
        !linesOf(signedDocument, kSignaturesSection).equals(linesOf(originalDocument, kSignaturesSection)))
        return bad(counts, path, "signed, but its content differs from the original");
    ++counts.signedProjects;
}

// The project to compare with is the one beside the container in FOLDER, not the original. It is
// checked on its own as well, so one damaged project can give two faults.
void checkContainer(const ZString& path, const ZString& project, const ZStringList& keyTexts,
                    const ZStringList& keyNames, Counts& counts)
{
    ProjectDecryptor decryptor(keyTexts, keyNames, nullptr);
    IniFile decrypted(path);
    IniFile signedDocument(project);
    if (decryptor.decryptFile(path, decrypted) != kDecryptOk)
        return bad(counts, path, "does not decrypt");
    // A project that cannot be loaded makes its container bad too, as there is nothing to hold it
    // against.
    if (!signedDocument.load() || !linesOf(decrypted, ZString()).equals(linesOf(signedDocument, ZString())))
        return bad(counts, path, "does not hold its signed project");
    ++counts.containers;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: zarn-batch-check KEY_NAME KEY_TEXT_FILE FOLDER ORIGINALS\n");
        // Exit code 2 sets a wrong call apart from faults found, which give 1.
        return 2;
    }
    const ZString folder(argv[3]);
    const ZString originals(argv[4]);
    ZStringList keyTexts;
    ZStringList keyNames;
    // Trimmed, so that a line break at the end of the key file does not become part of the key
    // text. Text and name are each the first entry of their list.
    keyTexts.add(ZString(bytesOf(argv[2]).c_str()).trim());
    keyNames.add(argv[1]);

    Counts counts;
    for (const std::string& name : namesIn(folder))
    {
        const ZString path = folder.withTrailingBackslash() + name.c_str();
        const ZString extension = path.getExtension();
        // The extension decides the check: a.zovp is compared with a.zovp in ORIGINALS, a.zove
        // with a.zovp in FOLDER.
        if (extension.equals(".zovp"))
        {
            const ZString original = originals.withTrailingBackslash() + name.c_str();
            if (!Zarn::platform::fileExists(original))
                bad(counts, path, "a project that was not in the batch");
            else
                checkProject(path, original, keyTexts, keyNames, counts);
        }
        else if (extension.equals(".zove"))
            checkContainer(path, path.withExtension(".zovp"), keyTexts, keyNames, counts);
        else if (Zarn::isReplaceTempName(name.c_str()))
            ++counts.temporary;
        else
            bad(counts, path, "a file a later drop might take");
    }
    // The loop above sees only what is in FOLDER; this one goes the other way and finds projects
    // that vanished from it.
    for (const std::string& name : namesIn(originals))
        if (!Zarn::platform::fileExists(folder.withTrailingBackslash() + name.c_str()))
            bad(counts, folder.withTrailingBackslash() + name.c_str(), "lost");
    std::printf("original=%d signed=%d containers=%d temporary=%d bad=%d\n", counts.original, counts.signedProjects,
                counts.containers, counts.temporary, counts.bad);
    return counts.bad == 0 ? 0 : 1;
}
