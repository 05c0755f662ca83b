// The main panel without a window: the cost of one log line as the log grows, and a batch of
// projects signed by the real job while a timer on the message thread measures how late it
// runs (the window's responsiveness). No OpenSSL counterpart: the ratio table skips these.

#include "app/SAEContentPanel.h"
#include "base/Files.h"
#include "base/platform/Platform.h"
#include "ui/ToggleButtonOnOffSlider.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace juce
{
// One step of JUCE's message loop; modal loops (runDispatchLoopUntil) are not compiled in.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

constexpr int kBatchFiles = 1000;
constexpr int kStallTimerMs = 10;

juce::ScopedJuceInitialiser_GUI& juceRuntime()
{
    static juce::ScopedJuceInitialiser_GUI runtime;
    return runtime;
}

std::unique_ptr<SAEContentPanel> makePanel()
{
    juceRuntime();
    auto panel = std::make_unique<SAEContentPanel>();
    panel->buildWidgets();
    panel->setSize(380, 300);
    return panel;
}

const std::string kLine = "- some_project_file_name_of_usual_length.zovp";

// Per appended line, after the log already holds state.range(0) lines; few iterations, so the
// length stays about the same while measuring.
void BM_LogAppend(benchmark::State& state)
{
    auto panel = makePanel();
    const juce::String line(kLine);
    for (int i = 0; i < state.range(0); ++i)
        panel->log(line);
    for (auto _ : state)
        panel->log(line);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogAppend)->Arg(100)->Arg(2000)->Arg(10000)->Iterations(50)->Unit(benchmark::kMicrosecond);

// For comparison: the whole text replaced by text + line for every line.
void BM_LogReplaceAll(benchmark::State& state)
{
    auto panel = makePanel();
    juce::TextEditor& editor = *panel->getLogEditor();
    const juce::String line(kLine + "\n");
    for (int i = 0; i < state.range(0); ++i)
        panel->log(juce::String(kLine));
    for (auto _ : state)
    {
        editor.setText(editor.getText() + line, true);
        editor.moveCaretToEnd(false);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogReplaceAll)->Arg(100)->Arg(2000)->Arg(10000)->Iterations(50)->Unit(benchmark::kMicrosecond);

// Measures how late a message-thread timer fires while the job runs.
class StallMeter final : public juce::Timer
{
public:
    StallMeter() { startTimer(kStallTimerMs); last = juce::Time::getMillisecondCounterHiRes(); }
    ~StallMeter() override { stopTimer(); }
    void timerCallback() override
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        worst = std::max(worst, now - last - kStallTimerMs);
        last = now;
    }
    double worst = 0;

private:
    double last = 0;
};

std::string sampleProject(int index)
{
    std::string text = "[Project]\nName=bench" + std::to_string(index) + "\n[Tracks]\n";
    for (int i = 0; text.size() < 20000; ++i)
        text += "Track" + std::to_string(i) + "=some value with text " + std::to_string(i * 7) + "\n";
    return text;
}

void BM_HeadlessBatch(benchmark::State& state)
{
    const Zarn::ZString folder = Zarn::getTempFolder() + "zarn_panel_bench_" + Zarn::ZString::randomName();
    Zarn::platform::createFolder(folder);
    for (int i = 0; i < kBatchFiles; ++i)
        std::ofstream(std::string(folder.withTrailingBackslash().text()) + "p" + std::to_string(i) + ".zovp",
                      std::ios::binary) << sampleProject(i);

    auto panel = makePanel();
    panel->registerKeyFile(ZARN_DEMO_KEY_FILE);
    panel->setKeysChanged();
    panel->handleAsyncUpdate();
    panel->setSignerName("Bench Signer");
    const bool encrypt = state.range(0) != 0;
    panel->getEncryptToggle()->setToggleState(encrypt, juce::dontSendNotification);
    panel->buttonClicked(panel->getEncryptToggle());

    double worstStall = 0;
    for (auto _ : state)
    {
        StallMeter meter;
        panel->filesDropped({ juce::String::fromUTF8(folder.text()) }, 0, 0);
        panel->handleAsyncUpdate();
        // The message loop, as the application runs it, until the job has ended.
        while (panel->getRunningJobCount() > 0)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
        worstStall = std::max(worstStall, meter.worst);
    }
    const juce::String log = panel->getLogEditor()->getText();
    const int signedFiles = juce::StringArray::fromLines(log).size();
    panel.reset();
    juce::File(juce::String::fromUTF8(folder.text())).deleteRecursively();

    state.SetItemsProcessed(state.iterations() * kBatchFiles);
    state.counters["stall_ms"] = worstStall;
    state.counters["log_lines"] = signedFiles;
}
// 0: sign only; 1: sign and write the encrypted copy.
BENCHMARK(BM_HeadlessBatch)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
