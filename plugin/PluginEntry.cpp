// The plug-in entry: every format wrapper obtains its processor here, once to describe the plug-in and
// once per instance. Only this entry gives a processor the master role.

#if __has_include("generators/WaveGenProcessor.h")
#include "effects/CantrelProcessor.h"
using ProductProcessor = CantrelProcessor;
#else
// The product needs the oscillator processor; until that is in, the plug-in carries the gain effect.
#include "core/GainProcessor.h"
using ProductProcessor = GainProcessor;
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new ProductProcessor();
    processor->setAsMasterProcessor (true);
    processor->initParams();
    return processor;
}
