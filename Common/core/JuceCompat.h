#pragma once

// The one place for what this code base uses from newer JUCE releases that JUCE 7.0.5 lacks.
// Each entry is the smallest equivalent of the newer API, so call sites read as they would there.

#include <juce_core/juce_core.h>
