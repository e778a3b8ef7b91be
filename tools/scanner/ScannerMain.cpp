// The scanner worker: started by the product with a worker's command line, it scans the plug-ins it is
// asked for until the product goes away. Started any other way it does nothing.

#include "hosting/CustomPluginScanner.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::ScopedJuceInitialiser_GUI juce;

    if (!checkPluginScannerWorker (args.joinIntoString (" ")))
    {
        std::cerr << "cantrel-scanner: scans plug-ins for Cantrel, which starts it when it needs it\n";
        return 1;
    }

    juce::MessageManager::getInstance()->runDispatchLoop();
    releasePluginScannerWorker();
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
