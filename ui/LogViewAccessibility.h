#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class LogView;

// What screen readers see of the log, as they saw the read-only text editor before it: a static
// text whose text interface answers from the view's lines (no copy of the whole text per
// question) and follows and sets its selection.
std::unique_ptr<juce::AccessibilityHandler> createLogViewAccessibilityHandler(LogView& view);
