#include "effects/filters/CleanSVF.h"
#include "effects/filters/CreativeFilter.h"

// To add a topology: give it a class of its own in this folder and one case here. Numbers without a class
// yet build the clean filter, so stored scenes still load and sound.
std::unique_ptr<FilterTopology> CreativeFilter::createTopology (FilterTopologyType type)
{
    switch (type)
    {
        case FilterTopologies::linearSVF:
            return std::make_unique<LinearSVF>();
        default:
            return std::make_unique<CleanSVF>();
    }
}
