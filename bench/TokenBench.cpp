// zarnsign sign on 1,000 projects of 20 KB at -j 1 with the bench key held in a SoftHSM2 token,
// beside the same key read from a key file: what a token costs a user who signs a folder. Files/s
// of the whole program (start, login, every file); the cases alternate in kRounds rounds and each
// rate is the median of its rounds (the disk moves such figures between runs). Ends with
//   RATIO token-sign-1000x20KB-vs-file <token files/s / key file files/s>
// The token is a fresh one in a temporary folder with its own SOFTHSM2_CONF, the key brought in by
// OpenSC's pkcs11-tool: nothing of ours makes or fills it.

#include "bench/BenchPipeline.h"
#include "bench/BenchProgram.h"
#include "bench/BenchRatios.h"

#include "base/Files.h"
#include "base/ZString.h"
#include "base/platform/Platform.h"
#include "crypto/Base64.h"
#include "crypto/SecureBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Zarn::ZString;
using namespace bench;
namespace platform = Zarn::platform;

constexpr int kProjectCount = 1000;
constexpr int kRounds = 3;
constexpr const char* kRatioName = "token-sign-1000x20KB-vs-file";
constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char* kTokenLabel = "zarn-bench";
constexpr const char* kObjectLabel = "bench-key";
constexpr const char* kPin = "bench-pin-1234";
constexpr const char* kSoPin = "bench-so-pin-5678";

bool softHsmInstalled()
{
    return ::access(kSoftHsmModule, R_OK) == 0 && std::system("command -v softhsm2-util >/dev/null 2>&1") == 0
           && std::system("command -v pkcs11-tool >/dev/null 2>&1") == 0;
}

bool writeText(const ZString& path, const std::string& text)
{
    FILE* file = platform::openFile(path, "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// The tools' output goes to a log in the workspace: the bench table stays readable.
bool runTool(const ZString& root, const std::string& command)
{
    return std::system((command + " >>'" + root.text() + "/tools.log' 2>&1").c_str()) == 0;
}

// The projects, a key file holding the bench key and one naming it in a fresh token; made once,
// the projects rewritten per case.
struct Workspace
{
    ZString root;
    ZString folder;
    ZString fileKey;
    ZString tokenKey;
    ZString runLog; // zarnsign's messages
    std::vector<ZString> projects;
    std::vector<ZString> made; // the other files we wrote, removed at the end
    bool tokenReady = false;

    Workspace()
    {
        root = Zarn::getTempFolder() + "token_bench_" + ZString::randomName();
        folder = root + "/projects";
        fileKey = root + "/file.zovk";
        tokenKey = root + "/token.zovk";
        runLog = root + "/zarnsign.log";
        made.push_back(runLog);
        if (!Zarn::createFolderPath(folder) || !Zarn::createFolderPath(root + "/tokens"))
            std::abort();
        writeKeyFile(fileKey, benchKey().privateText.text());
        tokenReady = makeToken();
        for (int i = 0; i < kProjectCount; ++i)
            projects.push_back(folder + ZString::format("/project%04d.zovp", i));
    }

    ~Workspace()
    {
        for (const ZString& path : projects)
            platform::deleteFile(path);
        std::remove(folder.text());
        // The token's files are SoftHSM's own layout: its tool deletes them.
        if (tokenReady)
            runTool(root, std::string("softhsm2-util --delete-token --token ") + kTokenLabel);
        for (const ZString& path : made)
            if (platform::fileExists(path))
                platform::deleteFile(path);
        std::remove((root + "/tokens").text());
        std::remove(root.text());
    }

    void writeKeyFile(const ZString& path, const std::string& key)
    {
        made.push_back(path);
        if (!writeBenchKeyFile(path, key))
            std::abort();
    }

    // A token of its own (SOFTHSM2_CONF for this process and the zarnsign it starts), the bench
    // key imported as a private key object, and a key file naming it with its PIN file.
    bool makeToken()
    {
        const ZString conf = root + "/softhsm2.conf";
        const ZString pinFile = root + "/pin";
        const ZString der = root + "/key.der";
        made.insert(made.end(), { conf, pinFile, der, root + "/tools.log" });
        SecureBuffer key;
        if (!writeText(conf, "directories.tokendir = " + std::string(root.text())
                                 + "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n")
            || !writeText(pinFile, std::string(kPin) + "\n") || !base64Decode(benchKey().privateText, key)
            || !writeText(der, std::string(reinterpret_cast<const char*>(key.data()), key.size())))
            return false;
        ::setenv("SOFTHSM2_CONF", conf.text(), 1);
        const std::string tool = std::string("pkcs11-tool --module ") + kSoftHsmModule + " --token-label "
                                 + kTokenLabel + " --login --pin " + kPin;
        const bool imported =
            runTool(root, std::string("softhsm2-util --init-token --free --label ") + kTokenLabel + " --so-pin "
                              + kSoPin + " --pin " + kPin)
            && runTool(root, tool + " --write-object '" + der.text() + "' --type privkey --id 01 --label "
                                 + kObjectLabel);
        platform::deleteFile(der);
        if (!imported)
            return false;
        writeKeyFile(tokenKey, std::string("pkcs11:token=") + kTokenLabel + ";object=" + kObjectLabel
                                   + "?module-path=" + kSoftHsmModule + "&pin-source=file:" + pinFile.text());
        return true;
    }

    // Fresh unsigned projects.
    void reset()
    {
        if (!writeFreshProjects(projects))
            std::abort();
    }
};

Workspace& workspace()
{
    static Workspace instance;
    return instance;
}

// Runs zarnsign sign -j 1 with keyFile; false when it could not start or did not exit with 0.
// Its warnings (the comment lines of the bench projects are dropped) go to a log, not the table.
bool runCli(const ZString& keyFile)
{
    return runProgram(ZARN_CLI_PROGRAM,
                      { "sign", "--quiet", "--key", keyFile.text(), "--signer", kSignerName, "-j", "1",
                        workspace().folder.text() },
                      workspace().runLog);
}

// Files per second of each case in every round.
std::vector<double> tokenRates;
std::vector<double> fileRates;
int tokenRoundsDone = 0;

void signCase(benchmark::State& state, bool inToken)
{
    if (inToken && !workspace().tokenReady)
    {
        state.SkipWithError("the SoftHSM2 token could not be made (see tools.log)");
        return;
    }
    workspace().reset();
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!runCli(inToken ? workspace().tokenKey : workspace().fileKey))
            state.SkipWithError("zarnsign failed (its messages are in zarnsign.log)");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    (inToken ? tokenRates : fileRates).push_back(seconds > 0 ? kProjectCount / seconds : 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * kProjectCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * kProjectCount * int64_t(kSmallProject));
    if (inToken && ++tokenRoundsDone == kRounds)
    {
        const double token = medianOf(tokenRates);
        const double file = medianOf(fileRates);
        std::printf("files/s, the median of %d rounds: key in a SoftHSM2 token %.1f, key file %.1f\n", kRounds, token,
                    file);
        std::printf("RATIO %s %.3f\n", kRatioName, file > 0 ? token / file : 0.0);
        std::fflush(stdout);
    }
}

void registerAll()
{
    // Bound by the file system and the token, not by the CPU's features: only in the run with
    // OpenSSL as is (BenchMain sets OPENSSL_ia32cap for its second run).
    if (std::getenv("OPENSSL_ia32cap") != nullptr)
        return;
    if (!softHsmInstalled())
    {
        std::printf("(no RATIO %s: SoftHSM2 is not installed)\n", kRatioName);
        return;
    }
    for (int round = 0; round < kRounds; ++round)
    {
        benchmark::RegisterBenchmark("zarnsign sign 1000x20KB -j1 key file/zarn",
                                     [](benchmark::State& state) { signCase(state, false); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("zarnsign sign 1000x20KB -j1 token key/zarn",
                                     [](benchmark::State& state) { signCase(state, true); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
}

const bool registered = (registerAll(), true);

} // namespace
