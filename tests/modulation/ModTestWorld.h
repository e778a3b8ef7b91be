#pragma once

#include "modulation/AutoMod.h"
#include "shared/MySharedData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace cantrel::test
{
/** A host play head with a fixed position, fed into the shared transport. */
class FixedHost : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

/** Each modulator test's own world: a known internal rate and a known transport. */
struct ModWorld
{
    explicit ModWorld (float sampleRate = 48000.0f, double bpm = 120.0, int numerator = 4, int denominator = 4,
                       double ppq = 0.0)
    {
        shared->setInternalSampleRate (sampleRate);
        setTransport (bpm, numerator, denominator, ppq);
    }

    ~ModWorld() { shared->setInternalSampleRate (0.0f); }

    void setTransport (double bpm, int numerator, int denominator, double ppq)
    {
        host.info.setBpm (bpm);
        host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature{numerator, denominator});
        host.info.setPpqPosition (ppq);
        shared->playHead.updateFromDAW (&host);
    }

    static AutoMod::ModStatePtr block (int numSamples, float level = 0.0f)
    {
        AutoMod::ModStatePtr state = new AutoMod::ModState();
        state->numSamples = numSamples;
        state->level = level;
        return state;
    }

    juce::SharedResourcePointer<MySharedData> shared;
    FixedHost host;
};
} // namespace cantrel::test
