/*
 * Turns a topology number into a newly allocated filter behind the FilterTopology interface. It
 * keeps no state and gives ownership to the caller, so both audio channels and the display can
 * each hold an instance of their own.
 */
#include "effects/dsp/filters/BiquadFilter.h"
#include "effects/dsp/filters/CleanSVF.h"
#include "effects/dsp/filters/CombResonator.h"
#include "effects/dsp/filters/CreativeFilter.h"
#include "effects/dsp/filters/FormantFilter.h"
#include "effects/dsp/filters/LadderFilter.h"
#include "effects/dsp/filters/MirrorSVF.h"
#include "effects/dsp/filters/MorphFilter.h"
#include "effects/dsp/filters/OberheimFilter.h"
#include "effects/dsp/filters/SallenKeyFilter.h"
#include "effects/dsp/filters/SaturatedSVF.h"
#include "effects/dsp/filters/SaturatedStageSVF.h"
#include "effects/dsp/filters/UnifiedSVF.h"

// To add a topology: give it a class of its own in this folder and one case here. Unknown numbers build the
// clean filter, so a scene from elsewhere still loads and sounds.
std::unique_ptr<FilterTopology> CreativeFilter::createTopology (FilterTopologyType type)
{
    // FilterTopologyType is a plain integer, so the compiler cannot point out a number that has no
    // case here. The order of the cases does not matter.
    switch (type)
    {
        case FilterTopologies::saturatedSVF:
            return std::make_unique<SaturatedSVF>();
        case FilterTopologies::saturatedStageSVF:
            return std::make_unique<SaturatedStageSVF>();
        case FilterTopologies::unifiedSVF:
            return std::make_unique<UnifiedSVF>();
        case FilterTopologies::oberheim:
            return std::make_unique<OberheimFilter>();
        // Korg35Filter, like several other classes below, has no header of its own name in the
        // list above; it arrives through one of the headers included there.
        case FilterTopologies::korg35:
            return std::make_unique<Korg35Filter>();
        case FilterTopologies::biquad:
            return std::make_unique<BiquadFilter>();
        case FilterTopologies::multiPeak:
            return std::make_unique<MultiPeakFilter>();
        case FilterTopologies::sallenKey:
            return std::make_unique<SallenKeyFilter>();
        case FilterTopologies::combResonator:
            return std::make_unique<CombResonator>();
        case FilterTopologies::advancedComb:
            return std::make_unique<AdvancedComb>();
        case FilterTopologies::ladder:
            return std::make_unique<LadderFilter>();
        case FilterTopologies::modernLadder:
            return std::make_unique<ModernLadderFilter>();
        // This is the number a new CreativeFilter starts with.
        case FilterTopologies::linearSVF:
            return std::make_unique<LinearSVF>();
        case FilterTopologies::metamorph:
            return std::make_unique<MetamorphFilter>();
        case FilterTopologies::formant:
            return std::make_unique<FormantFilter>();
        case FilterTopologies::mirrorSVF:
            return std::make_unique<MirrorSVF>();
        case FilterTopologies::skewedMirror:
            return std::make_unique<SkewedMirror>();
        case FilterTopologies::morph:
            return std::make_unique<MorphFilter>();
        // CleanSVF has no case of its own: its number, 0, lands here together with every unknown
        // one. A new topology whose case is forgotten therefore plays as the clean filter instead
        // of failing.
        default:
            return std::make_unique<CleanSVF>();
    }
}
