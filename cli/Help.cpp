// The --help texts.

#include "cli/Commands.h"

namespace
{

// The general help, which commandText gives for an empty command. Its command list and the
// branches of commandText are matched by hand: a command named here without a branch there would
// get no help text of its own. The interrupt exit codes follow the shell convention of 128 plus
// the signal number, so SIGINT (2) gives 130 and SIGTERM (15) gives 143, and a script can tell an
// interrupted run from a failed one. The doubled backslashes print as typed characters; single
// ones would put a real line break and an escape byte into the help.
constexpr const char* kOverview =
    "Usage: zarnsign COMMAND [OPTIONS] ...\n"
    "\n"
    "Signs, encrypts, verifies and inspects project files (.zovp) and encrypted projects (.zove)\n"
    "with the same rules, keys and settings as the Zarn Sign Tool window.\n"
    "\n"
    "Commands:\n"
    "  sign      sign projects in place, optionally writing encrypted copies\n"
    "  verify    check that projects verify and containers decrypt\n"
    "  inspect   report who signed or encrypted files, as the window's inspect mode\n"
    "  keygen    make a new key file\n"
    "  pubkey    print the public key text of a key\n"
    "  keys      list the keys the tool knows\n"
    "  merge     gather the JSON reports of a sharded run into one and check it is complete\n"
    "\n"
    "Common options: --json (one JSON object per line), --quiet, --help, --version. An option\n"
    "that takes a value may be given once (verify's and inspect's --key: several times). Short\n"
    "switches may be bundled, the last one with its value: -qn, -nj2, -nj 2.\n"
    "A folder operand that holds no file to work on, or cannot be read, fails the run. Paths are\n"
    "used as written: a folder's files are named by the folder as given joined with their names\n"
    "(relative names stay relative), and nothing is expanded ('~' is the shell's to expand). The\n"
    "operand '-' is no standard input (use --files-from -) unless a file has that name. In plain\n"
    "output and messages, control bytes of names are written out (\\n, \\x1b). When standard\n"
    "output fails (a reader that stops early), the files in progress are finished, no further\n"
    "file is begun, and the exit code is 1. On an interrupt (Ctrl+C, SIGINT) or a request to end\n"
    "(SIGTERM), the same: the files in progress are finished (each project with its container),\n"
    "a summary on standard error says the run was interrupted and how many files were not begun,\n"
    "and the exit code is 130 (SIGINT) or 143 (SIGTERM); a second one ends the program at once.\n"
    "sign, verify and inspect also take their paths from a list (--files-from) and split the\n"
    "work over machines (--shard); on a terminal they end with a summary on standard error,\n"
    "with --json with a summary record (see 'zarnsign merge --help').\n"
    "A key file holding private keys that others may read or write gives a warning.\n"
    "A known key file that gives no key is named on standard error with the reason.\n"
    "Exit codes: 0 all good, 1 some file failed or did not verify, 2 usage or setup error,\n"
    "130 or 143 interrupted.\n"
    "Run 'zarnsign COMMAND --help' for a command's options.\n";

// The options sign, verify and inspect share; done is what the summary says of a good file.
#define ZARN_FILE_OPTIONS(done)                                                                     \
    "  --files-from FILE  also take the paths listed in FILE ('-': standard input), one per\n"   \
    "                     line (CR LF too; empty lines skipped), after the PATH operands\n"      \
    "  -0, --null         the list's paths end with NUL bytes (find -print0), not lines\n"       \
    "  --shard K/N        only the files of shard K (0 to N-1) of N: those whose name relative\n"\
    "                     to its PATH or list entry has FNV-1a-64 (UTF-8, '/') mod N = K; every\n"\
    "                     file is in one shard on every machine; JSON records get \"shard\".\n"  \
    "                     A path that names nothing, or a folder that cannot be read or holds\n" \
    "                     no file, fails every shard (none can tell its share is empty); a\n"    \
    "                     missing file named with .zovp or .zove fails in its own shard only\n"  \
    "  --run-id ID        name the run: JSON records and the summary record get \"runId\", by\n"  \
    "                     which 'zarnsign merge' tells this run's reports from older ones\n"    \
    "On a terminal, standard error shows the progress and, at the end, a summary such as\n"     \
    "\"3,000 files: 2,998 " done ", 2 failed, 11.9 s\" (not with --quiet); paths that name\n"    \
    "nothing and folders without files are not counted as files (\"; 1 path not found\").\n"    \
    "A run cut short adds \"; output closed, N files not begun\" or \"; interrupted, N files\n"  \
    "not begun\" (an interrupted run's summary comes wherever standard error goes, --quiet or\n" \
    "not).\n"                                                                                   \
    "With --json the last line is the summary record: summary (true), command, dryRun (sign\n"  \
    "-n only), ok (every file succeeded), files, succeeded, failed, shard and runId (when\n"     \
    "given).\n"

// The literals around ZARN_FILE_OPTIONS and those inside it join into one string at compile time,
// so its argument must be a string literal and no comma may stand beside it. With "signed" the
// sample reads "2,998 signed, 2 failed", which is what writeSummary builds from 3000 files, 2
// failed ones and the doneVerb "signed". The 16 is plain text, not tied to a constant, so it must
// be changed by hand along with the diskWaiters given to runFiles. There -j 4 with 16 waiters
// makes 20 threads, but only 3 when the list has 3 files.
constexpr const char* kSign =
    "Usage: zarnsign sign [--encrypt] [--key FILE[:NAME] | --key-name NAME] [--signer NAME]\n"
    "                     [-j N] [-n] [--files-from FILE [-0]] [--shard K/N] [--json] [--quiet]\n"
    "                     PATH...\n"
    "\n"
    "Signs each project (.zovp) in place; a folder stands for the projects directly inside it.\n"
    "A file with no section or key=value line, or with NUL bytes, is not a project file and is\n"
    "left as it was; lines the signed file drops (comments, stray text) give a warning.\n"
    "Without --key or --key-name, the one known signing key signs; with several known (or only\n"
    "the published demo key, which signs only when named) it is a usage error listing them.\n"
    "A key held in a PKCS #11 token (its key file's Key entry is the key's pkcs11: URI with\n"
    "module-path=) signs in the token. Its PIN comes from the URI's pin-source=file:PATH, else\n"
    "from the environment variable ZARNSIGN_PIN, else from the terminal (not echoed); without a\n"
    "PIN, or with a wrong one, the run stops before the first file (exit code 2).\n"
    "  --encrypt          also write the encrypted project (.zove) beside each project\n"
    "  --key FILE[:NAME]  sign with the key NAME (default: the first key) of key file FILE\n"
    "  --key env:VAR[:NAME]  the same with the key file's text in environment variable VAR\n"
    "                     (a CI secret); no message shows any of its text\n"
    "  --key-name NAME    sign with the known key of that name (see 'zarnsign keys')\n"
    "  --signer NAME      the signer name (default: the settings' SignerName, else the\n"
    "                     account's full name, else the login name)\n"
    "  -j, --jobs N       sign N files at a time (default: the number of cores), with up to 16\n"
    "                     more files' flushes and renames waiting on the disk meanwhile; the\n"
    "                     output keeps the order of the input\n"
    "  -n, --dry-run      list each project that would be signed, with the key and signer (and\n"
    "                     the container that would be written), changing nothing; the exit\n"
    "                     code is the real run's: 1 for a project that could not be signed\n"
    "                     (read-only, another user's file in a sticky folder, no temporary\n"
    "                     file can be made in its folder, or not a project file); the same\n"
    "                     warnings, such as lines the signed file would drop\n"
    ZARN_FILE_OPTIONS("signed")
    "A folder with no project, or one that cannot be read, fails the run.\n"
    "Each signed project gives \"PATH: signed with key 'NAME'\" (\", encrypted to CONTAINER\")\n"
    "once its new files and their folder are flushed to disk: a power cut after the line does\n"
    "not bring the old file back.\n"
    "JSON fields: file, ok, signed, encrypted, key, container (with --encrypt), reason (why a\n"
    "path was not worked on: missing, not a project, a folder without one), shard, errors,\n"
    "warnings;\n"
    "with --dry-run: file, dryRun, ok, key, signer, container, reason, shard, errors, warnings.\n";

// A --key here narrows the check: only the keys given are accepted, whereas for inspect they are
// added to the known ones, so the two option texts are not interchangeable. The word given to
// ZARN_FILE_OPTIONS has to equal the doneVerb of the command's run, or the sample summary would
// differ from the real one. No extra files waiting on the disk are promised, which fits runFiles
// with its default diskWaiters of 0: -j 8 over 3 files then starts 3 threads, and over 100 files
// 8.
constexpr const char* kVerify =
    "Usage: zarnsign verify [--key FILE[:NAME]] [-j N] [--files-from FILE [-0]] [--shard K/N]\n"
    "                       [--json] [--quiet] PATH...\n"
    "\n"
    "Checks every project (.zovp) for a valid signature by a known key and every container\n"
    "(.zove) for decrypting; folders stand for the files directly inside them. A failure gives\n"
    "one of: no signatures, signed by a key we do not know, content changed since signing,\n"
    "damaged signature text, or the container's reason.\n"
    "  --key FILE[:NAME]  accept only this key (or the keys of this file); may be repeated;\n"
    "                     env:VAR[:NAME] reads the key file's text from environment variable VAR\n"
    "  -j, --jobs N       check N files at a time (default: the number of cores); the output\n"
    "                     keeps the order of the input\n"
    ZARN_FILE_OPTIONS("verified")
    "A folder with no project or container, or one that cannot be read, fails the run.\n"
    "JSON fields: file, ok, type (project or container), result, reason, key, signedBy, shard,\n"
    "errors, warnings.\n";

// The reason field covers paths on which no work was done. A path that names nothing and a folder
// without files are also kept out of the file count by Tally, so ten good files and one missing
// path end as "10 files: 10 inspected, 0 failed; 1 path not found" and the seconds. An existing
// file of an unrecognized type is still a file, so it belongs to the counted ones. As --key may be
// repeated and adds to the known keys, leaving it out still checks against those.
constexpr const char* kInspect =
    "Usage: zarnsign inspect [--key FILE[:NAME]] [-j N] [--files-from FILE [-0]] [--shard K/N]\n"
    "                        [--json] [--quiet] PATH...\n"
    "\n"
    "Prints the window's inspect report for each project and container, checked against the\n"
    "known keys plus any --key (may be repeated; env:VAR[:NAME] reads the key file's text from\n"
    "environment variable VAR); folders stand for the files inside them.\n"
    "  -j, --jobs N       inspect N files at a time (default: the number of cores); the output\n"
    "                     keeps the order of the input\n"
    ZARN_FILE_OPTIONS("inspected")
    "A folder with no project or container, or one that cannot be read, fails the run.\n"
    "JSON fields: file, ok, report (the report's lines), reason (why a path was not worked on:\n"
    "missing, not a recognized file type, a folder without such files), shard, errors, warnings.\n";

// The shared file options are left out because the command makes one key in one FILE, with no
// list, shards or jobs. The brackets in the usage line nest on purpose: --from has a meaning only
// together with --token. The promise never to replace FILE matters because an overwritten private
// key cannot be made again from its public half. With --token the private half stays in the token
// and FILE only points to it, which is why the JSON record has uri in that case alone.
constexpr const char* kKeygen =
    "Usage: zarnsign keygen --name NAME [--display TEXT] [--token URI [--from KEYFILE[:NAME]]]\n"
    "                       [--json] [--quiet] FILE\n"
    "\n"
    "Makes a new 1024-bit RSA key and writes it as a new key file FILE, readable by its owner\n"
    "only. An existing FILE is never replaced.\n"
    "  --name NAME     the key's name, written into every signature (at least 3 characters)\n"
    "  --display TEXT  the name the window shows for the key\n"
    "  --token URI     make the key in the PKCS #11 token the pkcs11: URI names (with\n"
    "                  module-path=, and pin-source=file:PATH or the PIN as for sign), labelled\n"
    "                  NAME, its private half never to leave the token; FILE names it by its\n"
    "                  URI, and the public key text is printed\n"
    "  --from KEYFILE[:NAME]  bring that key into the token instead of making one; KEYFILE is\n"
    "                  left as it is: destroy it once the token is backed up\n"
    "JSON fields: file, ok, name, displayName, uri (with --token), publicKey, errors, warnings.\n";

// The 216 characters belong to the 1024-bit keys that the keygen text names; the length of a
// public key's text grows with the key size, so both numbers have to change together. A FILE
// without :NAME means its first key, the same default that sign states for its --key.
constexpr const char* kPubkey =
    "Usage: zarnsign pubkey [--json] FILE[:NAME]\n"
    "\n"
    "Prints the public key text (216 characters) of key NAME (default: the first key) of key\n"
    "file FILE: what players need to check signatures.\n"
    "JSON fields: file, ok, name, publicKey, errors, warnings.\n";

// The token field comes last and only for some keys, so a script that splits a line at tabs must
// accept four fields as well as five. Having no keys is not a failure: the exit code stays 0, and
// a script has to look at the output to notice it. In JSON the same facts are the members selected
// and heldInToken instead of a mark and an extra field.
constexpr const char* kKeys =
    "Usage: zarnsign keys [--json]\n"
    "\n"
    "Lists the keys the tool knows, one per line: a '*' for the key the window has chosen, the\n"
    "name, the display name and the key file, separated by tabs, and a fifth field \"token\"\n"
    "for a key held in a PKCS #11 token. A key file that gives no key\n"
    "is named on standard error (\"skipped FILE: REASON\"). Without keys, standard error says\n"
    "how to add one (exit code 0).\n"
    "JSON fields: name, displayName, file, selected, heldInToken.\n";

// This text depends on the summary record described in ZARN_FILE_OPTIONS: a report without that
// record, or with fewer file records than it counts, is taken as unfinished, so the two
// descriptions must change together. Shards are numbered from 0: with --shards 3 the reports of 0,
// 1 and 2 must each be there once, so 0, 1, 1 leaves 2 missing and 1 doubled. Such gaps give exit
// code 1, while 2 is kept for usage errors and input that cannot be read as reports. The shards'
// own command moves to merged, because command already says merge.
constexpr const char* kMerge =
    "Usage: zarnsign merge --shards N [--run-id ID] [--json] [--quiet] REPORT...\n"
    "\n"
    "Reads the --json reports of the shards of one run (REPORT '-': standard input) and prints\n"
    "one report: with --json their file records in shard order and a summary record, else a\n"
    "summary line. Each problem is named on standard error: a shard that is missing (an empty\n"
    "report counts so), there more than once, of another run (stale), that did not finish (no\n"
    "summary record, or fewer records than it counts), and each file that failed.\n"
    "  --shards N     the run's number of shards: each of 0 to N-1 must be there once\n"
    "  --run-id ID    the run the reports must be of (default: the one run id they share)\n"
    "Exit codes: 0 every shard there once, all of the run and no file failed; 1 otherwise;\n"
    "2 usage error, a report that cannot be read or a line that is not a JSON object.\n"
    "JSON summary fields: summary, command (merge), merged (the shards' command), dryRun, ok,\n"
    "files, succeeded, failed, shards, runId, missing, doubled (shard numbers), stale (reports),\n"
    "errors.\n";

// How --json keeps texts that are not UTF-8 (file names in another encoding, bytes in files).
constexpr const char* kJsonTexts =
    "JSON texts that are not UTF-8 have U+FFFD for each byte that does not decode; the member\n"
    "NAME holding one is followed by NAMEHex, the text's exact bytes in hex (for a list of texts,\n"
    "a list with the hex of each such text and null for the others).\n";

// Gives a pointer to one of the constants above, which last as long as the program, so nothing is
// to be freed. The match is exact and case-sensitive: "sign" finds its text, while "Sign" or "sig"
// runs through all the tests to nullptr.
const char* commandText(const std::string& command)
{
    // An empty name stands for help without a command. Without this test it would match no name
    // below and end as an unknown command, with no text at all.
    if (command.empty())
        return kOverview;
    // The names differ from each other, so the order of these tests does not matter. A new command
    // needs a test here and its line in kOverview.
    if (command == "sign")
        return kSign;
    if (command == "verify")
        return kVerify;
    if (command == "inspect")
        return kInspect;
    if (command == "keygen")
        return kKeygen;
    if (command == "pubkey")
        return kPubkey;
    if (command == "keys")
        return kKeys;
    if (command == "merge")
        return kMerge;
    // Null rather than an empty text marks an unknown command; helpText has to test for it before
    // it builds a string.
    return nullptr;
}

} // namespace

// An empty result means that the command is unknown. A known one, the empty name included, always
// gives text, so a caller can use emptiness as the test and needs no command list of its own.
std::string helpText(const std::string& command)
{
    const char* text = commandText(command);
    // The null test comes first because building a std::string from a null pointer is undefined.
    // The left operand is made a std::string since two character pointers cannot be added. The
    // note on texts that are not UTF-8 is joined here, once for all commands, and describes what
    // appendText and exactBytesOf in cli/JsonLine.cpp write, so a change there has to be carried
    // over to kJsonTexts.
    return text == nullptr ? std::string() : std::string(text) + kJsonTexts;
}
