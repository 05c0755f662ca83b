#pragma once

// JUCE 7's Windows windows wait for the display's vertical blank before they repaint. Wine
// does not implement that wait (IDXGIOutput::WaitForVBlank fails), so under Wine a window
// never repaints after its first paint. There, and only there, a 60 Hz timer on the message
// thread performs the pending repaints itself. On Windows proper and on other systems the
// calls below do nothing.

// Starts the timer when running under Wine; call on the message thread once windows may exist.
void startWineRepaintPump();
// Stops it; call on the message thread before JUCE shuts down.
void stopWineRepaintPump();
