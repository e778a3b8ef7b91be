// The plug-in entry: every format wrapper obtains its processor here, once to describe the plug-in and
// once per instance. Only this entry gives a processor the master role.

#include "core/GainProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new GainProcessor();
    processor->setAsMasterProcessor (true);
    processor->initParams();
    return processor;
}
