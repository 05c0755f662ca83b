/*
 * One process-wide timer makes the JUCE window peers carry out their pending repaints; start
 * creates it only under Wine and stop destroys it, both through an unlocked pointer.
 */
#include "app/WineRepaint.h"

#ifdef _WIN32

#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>

#include <memory>

namespace
{

constexpr int kRepaintHz = 60;

// Wine's ntdll exports wine_get_version; Windows' own ntdll does not.
bool runningUnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class RepaintPump final : public juce::Timer
{
public:
    void timerCallback() override
    {
        // Peers are looked up afresh on each tick, so no pointer is kept to a window that closes
        // between ticks.
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer(i))
                peer->performAnyPendingRepaintsNow();
    }
};

std::unique_ptr<RepaintPump> pump;

} // namespace

void startWineRepaintPump()
{
    if (pump != nullptr || !runningUnderWine())
        return;
    pump = std::make_unique<RepaintPump>();
    pump->startTimerHz(kRepaintHz);
}

void stopWineRepaintPump()
{
    pump.reset();
}

#else

void startWineRepaintPump()
{
}

void stopWineRepaintPump()
{
}

#endif
