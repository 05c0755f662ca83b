/*
 * Supplies the program's entry point, which runs JUCESAEApplication through JUCE.
 */
#include "app/JUCESAEApplication.h"

START_JUCE_APPLICATION(JUCESAEApplication)
