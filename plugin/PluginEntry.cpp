// The plug-in entry: every format wrapper obtains its processor here, once to describe the plug-in and
// once per instance. Only this entry gives a processor the master role.

#include "effects/CantrelProcessor.h"
#include "processor/MessageThreadHold.h"
using ProductProcessor = CantrelProcessor;

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // A wrapper builds the processor on the thread the host calls it on, while the plug-in's own message
    // thread may already be delivering the change messages that construction posts: they wait until the
    // processor is whole.
    MessageThreadHold building;
    building.hold();

    auto* processor = new ProductProcessor();
    processor->setAsMasterProcessor (true);
    processor->initParams();
    return processor;
}
