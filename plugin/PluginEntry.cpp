// The plug-in entry: every format wrapper obtains its processor here, once to describe the plug-in and
// once per instance. Only this entry gives a processor the master role.

#include "effects/CantrelProcessor.h"
using ProductProcessor = CantrelProcessor;

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new ProductProcessor();
    processor->setAsMasterProcessor (true);
    processor->initParams();
    return processor;
}
