/*
 * Runs signing and inspection jobs on real files in a test folder and checks both the log and the
 * bytes left on disk. A test drops paths on the panel, which queues them, and then calls
 * runJobHere, after which the results can be read at once. The selected key or the inspect entry
 * decides what the job does with each path. With encryption on, a signed project also gets a
 * container next to it, with the extension .zove. Failures are expected to cost one file, not the
 * job, and to leave that file as it was.
 */
#include "AppTestSupport.h"

#include "../project/SigningTestSupport.h"
#include "base/platform/Platform.h"
#include "project/ProjectSigner.h"
#include "ui/ToggleButtonOnOffSlider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace Zarn::test;
using Zarn::ZString;

namespace
{

// The unsigned text of a project. Signing puts a header in front, so a file that still equals this
// text was not touched.
const std::string kProject = "[Project]\nName=demo\n[Tracks]\nA=1\n";

// A text shorter than the prefix gives false: compare cuts the range at the end of the text, so an
// empty file is no error here.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The signing fixture with projects of a known text.
class SigningPanel : public SigningPanelFixture
{
public:
    // The result of the write is not checked, so a failed write shows up only later, in the log or
    // in the contents a test compares.
    ZString project(const char* name)
    {
        const ZString path = files().file(name);
        writeFile(path, kProject);
        return path;
    }
};

} // namespace

TEST(SigningJob, SignsProjectsAndFoldersAndWritesContainers)
{
    SigningPanel fixture;
    const ZString a = fixture.project("a.zovp");
    const ZString b = fixture.project("b.zovp");
    const ZString folder = fixture.files().file("folder");
    ASSERT_TRUE(Zarn::platform::createFolder(folder));
    // The extension in capitals checks that a folder's files are matched ignoring case. The text
    // file beside it must be passed over without a log line.
    ASSERT_TRUE(writeFile(folder.withTrailingBackslash() + "c.ZOVP", kProject));
    ASSERT_TRUE(writeFile(folder.withTrailingBackslash() + "notes.txt", "x"));
    ASSERT_TRUE(Zarn::platform::createFolder(folder.withTrailingBackslash() + "sub"));
    // The separator is taken from the platform, so the nested path is valid on each system the
    // test is built for.
    const ZString nested = folder.withTrailingBackslash() + "sub" + ZString::format("%c", Zarn::kPathSeparator) + "d.zovp";
    ASSERT_TRUE(writeFile(nested, kProject));

    fixture.drop({ a, b, folder });
    ASSERT_TRUE(fixture.panel().runJobHere());
    // Two header lines come first, then each project followed by its container. The folder's file
    // stands where the folder was dropped, and the container's extension is in small letters even
    // for c.ZOVP.
    EXPECT_EQ(fixture.logLines(), (std::vector<std::string> { "Key to use:    Demo", "Signer Name: Test Signer",
                                                              "- a.zovp", "- a.zove", "- b.zovp", "- b.zove",
                                                              "- c.ZOVP", "- c.zove" }));
    EXPECT_TRUE(startsWith(readFile(a), kSignedFileHeader));
    EXPECT_TRUE(startsWith(readFile(folder.withTrailingBackslash() + "c.ZOVP"), kSignedFileHeader));
    EXPECT_EQ(readFile(nested), kProject); // subfolders are not entered
    // The job must empty the queue, or the inspection below would take up the same paths again.
    EXPECT_TRUE(fixture.panel().getPendingFiles().isEmpty());

    // What was written verifies and decrypts with the key the tool knows.
    fixture.panel().buttonClicked(fixture.panel().getClearButton());
    // The mode has to change before the drop, so that the container is accepted and the project is
    // inspected instead of signed a second time.
    fixture.panel().selectKeyId(INSPECT_ITEM_ID);
    // Both results of one signing are inspected: the project for its signature, the container for
    // its signer and for being readable with the key.
    fixture.drop({ a, a.withExtension(".zove") });
    ASSERT_TRUE(fixture.panel().runJobHere());
    const std::vector<std::string> report = fixture.logLines();
    EXPECT_EQ(countLines(report, "a.zovp:"), 1);
    EXPECT_EQ(countLines(report, "- signature: demokey - signed by 'Test Signer'"), 1);
    EXPECT_EQ(countLines(report, "- signature OK"), 1);
    EXPECT_EQ(countLines(report, "a.zove:"), 1);
    EXPECT_EQ(countLines(report, "- signed by: Test Signer"), 1);
    EXPECT_EQ(countLines(report, "- encrypted file OK"), 1);
}

// A file that a drop names twice over (by itself and through its folder) is signed once, in the
// place where it first comes.
TEST(SigningJob, AFileDroppedTwiceOverIsSignedOnceInItsFirstPlace)
{
    SigningPanel fixture;
    const ZString folder = fixture.files().file("folder");
    ASSERT_TRUE(Zarn::platform::createFolder(folder));
    for (const char* name : { "x.zovp", "y.zovp", "z.zovp" })
        ASSERT_TRUE(writeFile(folder.withTrailingBackslash() + name, kProject));
    const ZString outside = fixture.project("o.zovp");
    Zarn::ZStringList listed;
    // The order in which a folder lists its files is not assumed. The test asks for the listing
    // and names the files by their place in it.
    SAEContentPanel::listFolderFiles(folder, kProjectExtension, "", listed);
    ASSERT_EQ(listed.count(), 3);

    // Worked through: listed[1] comes first by itself, the folder then adds listed[0] and
    // listed[2], and the outside file follows. The last path, listed[0], is already in the job
    // through the folder, so it adds nothing.
    fixture.drop({ listed[1], folder, outside, listed[0] });
    ASSERT_TRUE(fixture.panel().runJobHere());
    std::vector<std::string> expected { "Key to use:    Demo", "Signer Name: Test Signer" };
    for (const ZString& path : { listed[1], listed[0], listed[2], outside })
    {
        expected.push_back("- " + std::string(path.getFileName().text()));
        expected.push_back("- " + std::string(path.withExtension(".zove").getFileName().text()));
    }
    EXPECT_EQ(fixture.logLines(), expected);
}

TEST(SigningJob, InspectModeListsContainersOfAFolderToo)
{
    SigningPanel fixture;
    const ZString folder = fixture.files().file("mixed");
    ASSERT_TRUE(Zarn::platform::createFolder(folder));
    ASSERT_TRUE(writeFile(folder.withTrailingBackslash() + "plain.zovp", kProject));
    // The content is no valid container. The file is chosen by its extension and must still get
    // its own heading in the report.
    ASSERT_TRUE(writeFile(folder.withTrailingBackslash() + "broken.zove", "ZOVE but not really"));
    fixture.panel().selectKeyId(INSPECT_ITEM_ID);
    fixture.drop({ folder });
    ASSERT_TRUE(fixture.panel().runJobHere());
    const std::vector<std::string> report = fixture.logLines();
    EXPECT_EQ(countLines(report, "plain.zovp:"), 1);
    EXPECT_EQ(countLines(report, "broken.zove:"), 1);
    EXPECT_EQ(readFile(folder.withTrailingBackslash() + "plain.zovp"), kProject); // inspecting changes nothing
}

#ifndef _WIN32
// A dropped folder is read and its files named through the name as dropped: "link/.." is where the
// link leads, and "~" is a folder of that name, never the home folder.
TEST(SigningJob, ADroppedFolderIsTheFolderSigned)
{
    SigningPanel fixture;
    const auto in = [](const ZString& folder, const char* name) { return folder.withTrailingBackslash() + name; };
    // The link in work leads to other/inner, so "link/.." is the folder other for the file system.
    // Shortening the path as text would give work instead. Both hold a folder proj with a file
    // a.zovp, and the one that gets signed shows which way the path was read.
    const ZString work = fixture.files().file("work");
    const ZString other = fixture.files().file("other");
    // Parents stand before their children in this list, so each folder can be made inside one that
    // exists already.
    for (const ZString& folder : { work, other, in(other, "inner"), in(other, "proj"), in(work, "proj"), in(work, "~") })
        ASSERT_TRUE(Zarn::platform::createFolder(folder)) << folder.text();
    // A relative link target counts from the folder that holds the link, here work, and not from
    // the current folder.
    ASSERT_EQ(::symlink("../other/inner", in(work, "link").text()), 0);
    const ZString reached = in(in(other, "proj"), "a.zovp");
    const ZString bypassed = in(in(work, "proj"), "a.zovp");
    const ZString tilde = in(in(work, "~"), "x.zovp");
    // A file of the same name as the one in the "~" folder, but in the home folder: if "~" were
    // expanded, this one would be signed.
    const ZString home = in(std::getenv("HOME"), "x.zovp");
    for (const ZString& path : { reached, bypassed, tilde, home })
        ASSERT_TRUE(writeFile(path, kProject)) << path.text();

    for (const bool relative : { false, true })
    {
        SCOPED_TRACE(relative ? "relative" : "absolute");
        // The relative names of the second round are meant from work, so this object has to live
        // until the job has run.
        const CurrentFolder inWork(work);
        const ZString through = relative ? ZString("link/../proj") : in(work, "link/../proj");
        fixture.drop({ through, relative ? ZString("~") : in(work, "~") });
        ASSERT_TRUE(fixture.panel().runJobHere());
        EXPECT_TRUE(startsWith(readFile(reached), kSignedFileHeader));
        EXPECT_TRUE(Zarn::platform::fileExists(reached.withExtension(".zove")));
        EXPECT_TRUE(startsWith(readFile(tilde), kSignedFileHeader));
        // These are the files a wrong reading of the paths would reach; they must keep their text
        // and get no container.
        for (const ZString& path : { bypassed, home })
        {
            EXPECT_EQ(readFile(path), kProject) << path.text();
            EXPECT_FALSE(Zarn::platform::fileExists(path.withExtension(".zove"))) << path.text();
        }
        // Signed files go back to plain text, so that finding the header in the second round
        // proves a new signing.
        for (const ZString& path : { reached, tilde })
            ASSERT_TRUE(writeFile(path, kProject));
    }
}
#endif

TEST(SigningJob, OneFileFailingDoesNotStopTheJob)
{
    SigningPanel fixture;
    const ZString missing = fixture.files().file("missing.zovp");
    const ZString xml = fixture.files().file("refused.zovp");
    ASSERT_TRUE(writeFile(xml, "<?xml version=\"1.0\"?>\n<project/>\n"));
    const ZString good = fixture.project("good.zovp");
    fixture.panel().getEncryptToggle()->setToggleState(false, juce::dontSendNotification);
    // The state was set without telling any listener, so the click is passed to the panel by hand
    // for it to take the new option over.
    fixture.panel().buttonClicked(fixture.panel().getEncryptToggle());

    // The good file comes last, so it is signed only if the job goes on after both failures.
    fixture.drop({ xml, missing, good });
    ASSERT_TRUE(fixture.panel().runJobHere());
    // A file that exists is named before its error. A missing path gets the error line alone, with
    // its full path.
    EXPECT_EQ(fixture.logLines(), (std::vector<std::string> {
                                      "Key to use:    Demo", "Signer Name: Test Signer", "- refused.zovp",
                                      "ERROR: Error: cannot load file: " + std::string(xml.text()),
                                      "ERROR: project file or dir does not exist: " + std::string(missing.text()),
                                      "- good.zovp" }));
    EXPECT_FALSE(Zarn::platform::fileExists(xml.withExtension(".zove")));
    // The option is off: only the project changes.
    EXPECT_FALSE(Zarn::platform::fileExists(good.withExtension(".zove")));
    EXPECT_TRUE(startsWith(readFile(good), kSignedFileHeader));
}

// A file that is no project is left as it was, with no container; lines a project loses in
// signing are counted in the log.
TEST(SigningJob, NoFileIsEmptiedAndNoLineDroppedUnsaid)
{
    SigningPanel fixture;
    // Three contents for three outcomes: text without any section or key=value line, data with NUL
    // bytes, and a real project with two extra lines in front.
    const ZString text = fixture.files().file("text.zovp");
    const std::string textContent = "just text\n";
    ASSERT_TRUE(writeFile(text, textContent));
    const ZString binary = fixture.files().file("binary.zovp");
    // The length is given because the text holds NUL bytes, at which the string would otherwise
    // end: six characters, two NULs, one byte of value 1 and a last NUL make 10.
    const std::string binaryContent("GIF89a\0\0\x01\0", 10);
    ASSERT_TRUE(writeFile(binary, binaryContent));
    const ZString noted = fixture.files().file("noted.zovp");
    // The comment line and the stray line are the 2 lines of the warning. It is no error: this
    // project is still signed and gets its container.
    ASSERT_TRUE(writeFile(noted, "; my note\nstray\n" + kProject));

    fixture.drop({ text, binary, noted });
    ASSERT_TRUE(fixture.panel().runJobHere());
    EXPECT_EQ(fixture.logLines(),
              (std::vector<std::string> {
                  "Key to use:    Demo", "Signer Name: Test Signer", "- text.zovp",
                  "ERROR: Error: not a project file: no section or key=value line; left unchanged: "
                      + std::string(text.text()),
                  "- binary.zovp",
                  "ERROR: Error: not a project file: it holds NUL bytes; left unchanged: " + std::string(binary.text()),
                  "- noted.zovp",
                  "Warning: 2 lines that are neither a section nor key=value were dropped: " + std::string(noted.text()),
                  "- noted.zove" }));
    EXPECT_EQ(readFile(text), textContent);
    EXPECT_EQ(readFile(binary), binaryContent);
    EXPECT_FALSE(Zarn::platform::fileExists(text.withExtension(".zove")));
    EXPECT_FALSE(Zarn::platform::fileExists(binary.withExtension(".zove")));
    EXPECT_TRUE(startsWith(readFile(noted), kSignedFileHeader));
}

TEST(SigningJob, AContainerQueuedForInspectionIsNeverSigned)
{
    SigningPanel fixture;
    const ZString container = fixture.files().file("queued.zove");
    // The space after \x02 ends the escape; a hex digit such as b directly behind it would be read
    // as part of the byte.
    ASSERT_TRUE(writeFile(container, "ZOVE\x02 binary"));
    fixture.panel().selectKeyId(INSPECT_ITEM_ID);
    fixture.drop({ container });
    // The path was queued under inspect mode, where containers are accepted. The job must
    // therefore judge the type again by the mode in force when it runs.
    fixture.panel().selectKeyId(1); // the user picks the key before the job runs
    ASSERT_TRUE(fixture.panel().runJobHere());
    // The error is the only line: with no file to sign, the log has no lines for key and signer.
    EXPECT_EQ(fixture.logLines(), std::vector<std::string> { "ERROR: not a recognized file type: " + std::string(container.text()) });
    EXPECT_EQ(readFile(container), "ZOVE\x02 binary");
}

TEST(SigningJob, WithoutAUsableKeyEveryFileIsRefused)
{
    // The plain fixture is used here instead of the signing one, so the scan ends with no key that
    // could sign.
    PanelFixture fixture;
    fixture.firstScan();
    const ZString a = fixture.files().file("a.zovp");
    const ZString b = fixture.files().file("b.zovp");
    ASSERT_TRUE(writeFile(a, kProject));
    ASSERT_TRUE(writeFile(b, kProject));
    // Clearing comes before the drop, so that the exact comparison below sees just the lines of
    // this job.
    fixture.panel().buttonClicked(fixture.panel().getClearButton());
    fixture.panel().filesDropped(dropList({ a, b }), 0, 0);
    ASSERT_TRUE(fixture.panel().runJobHere());
    // The same error appears twice, once for each dropped file, and again without the lines for
    // key and signer.
    EXPECT_EQ(fixture.logLines(), (std::vector<std::string> { "ERROR: invalid key selected", "ERROR: invalid key selected" }));
    EXPECT_EQ(readFile(a), kProject);
}

// A display name from a key file and a signer name from the settings may hold control bytes;
// each still gives one log line, and such a signer name is refused before anything is written.
TEST(SigningJob, NamesFromFilesStayOneLogLineEach)
{
    PanelFixture fixture;
    const ZString keyFile = fixture.files().file("odd.zovk");
    // The file holds a quoted name with a backslash and an n, which stand for a line break. The
    // key itself is a real one, so that the job gets past the key and fails on the signer name.
    ASSERT_TRUE(writeKeyFile(keyFile, { { "oddkey", "\"Odd\\nKey\"", rsaTestKey(0).privateKeyText } }));
    fixture.panel().registerKeyFile(keyFile);
    fixture.firstScan();
    // This name holds a real line break, unlike the text in the key file. In the log both must
    // appear as a backslash and an n.
    fixture.panel().setSignerName("Test\nSigner");
    fixture.panel().buttonClicked(fixture.panel().getClearButton());
    const ZString project = fixture.files().file("p.zovp");
    ASSERT_TRUE(writeFile(project, kProject));

    fixture.panel().filesDropped(dropList({ project }), 0, 0);
    ASSERT_TRUE(fixture.panel().runJobHere());
    const std::vector<std::string> log = fixture.logLines();
    // The count is asserted before the lines are read by index. A line break let through from
    // either name would make more than four lines.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "Key to use:    Odd\\nKey");
    EXPECT_EQ(log[1], "Signer Name: Test\\nSigner");
    EXPECT_EQ(log[2], "- p.zovp");
    EXPECT_TRUE(startsWith(log[3], "ERROR: Error: signer name cannot be written")) << log[3];
    // The refusal comes after the file's name was logged but before any write, so the project
    // still has its unsigned text.
    EXPECT_EQ(readFile(project), kProject);
}
