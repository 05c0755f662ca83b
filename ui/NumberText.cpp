/*
 * Formats a whole number with a comma between groups of three digits, counted from the right.
 */
#include "ui/NumberText.h"

juce::String withSeparators(long long value)
{
    juce::String digits(value);
    juce::String result;
    for (int i = 0; i < digits.length(); ++i)
    {
        // The sign is no digit: -123456 becomes -123,456, without a comma after the minus.
        if (i > 0 && (digits.length() - i) % 3 == 0 && digits[i - 1] != '-')
            result << ",";
        result << juce::String::charToString(digits[i]);
    }
    return result;
}
