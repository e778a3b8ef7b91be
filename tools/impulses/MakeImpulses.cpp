// cantrel-impulses FOLDER: writes Room.wav, Plate.wav and Hall.wav, the factory impulse responses (the same
// fixed seeds the product installs from), into FOLDER.

#include "effects/WrenfallProcessor.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: cantrel-impulses FOLDER\n";
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (!folder.createDirectory())
    {
        std::cerr << "cannot make " << folder.getFullPathName() << "\n";
        return 1;
    }

    for (const auto* name : {"Room", "Plate", "Hall"})
    {
        const auto file = folder.getChildFile (juce::String (name) + ".wav");
        if (!WrenfallProcessor::writeFactoryResponse (name, file))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
