#pragma once

#include <juce_core/juce_core.h>

/** Guards the handle of every parameter's paramState mirror. A scene load replaces the mirror on the
    loading thread while the message thread writes values into it and finds parameters by it; an unguarded
    replacement frees the old tree under the writer. Never taken on the audio thread. */
juce::CriticalSection& getParamStateLock();
