#pragma once

#include <juce_core/juce_core.h>

/** Sets every element to its zero value. An indexed loop: the compiler then knows the count is positive where
    it turns the loop into a memset (the range loop of juce::Array::fill makes it warn of a negative size). */
template <typename T>
void zeroArray (juce::Array<T>& a) noexcept
{
    auto* data = a.getRawDataPointer();
    for (int i = 0, n = a.size(); i < n; ++i)
        data[i] = T{};
}

/** Resizes to n elements (none for a negative n), all zero. Allocates when growing. */
template <typename T>
void resizeZeroed (juce::Array<T>& a, int n)
{
    a.resize (juce::jmax (0, n));
    zeroArray (a);
}
