// The internal effect factory: builds any effect of the family from its type number. Each effect joins
// the table below when it exists; every other number builds nothing.

#include "core/PluginTypes.h"
#include "effects/AudioVisualAP.h"
#include "effects/BitCrusherProcessor.h"
#include "effects/BrookwellProcessor.h"
#include "effects/CantrelProcessor.h"
#include "effects/ChorusProcessor.h"
#include "effects/CompressorProcessor.h"
#include "effects/DelayProcessor.h"
#include "effects/EnvFollowerProcessor.h"
#include "effects/FFTProcessor.h"
#include "effects/FlangerProcessor.h"
#include "effects/GaterProcessor.h"
#include "effects/GraphicEQProcessor.h"
#include "effects/JitterboxProcessor.h"
#include "effects/MBandCompressorProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "effects/OverdriveProcessor.h"
#include "effects/ReverbProcessor.h"
#include "effects/SablewickAP.h"
#include "effects/StutterProcessor.h"
#include "effects/TandryEQAP.h"
#include "effects/TremoloProcessor.h"
#include "effects/VibratoProcessor.h"
#include "effects/Vocoder.h"
#include "effects/WidenorProcessor.h"
#include "effects/WrenfallProcessor.h"
#include "effects/ZestrelProcessor.h"
#include "processor/GainProcessor.h"
#include "processor/InternalPlugin.h"

namespace
{
// Returns a newly allocated object, or null for an unlisted number. The switch works on a plain
// int, so compilers do not warn when an enumerator has no case: a type left out here simply falls
// through to the default.
InternalPlugin* construct (int type)
{
    // clang-format off
    switch (type)
    {
        case BROOKWELL: return new BrookwellProcessor();
        case FLANGER:   return new FlangerProcessor();
        case CHORUS:    return new ChorusProcessor();
        case CANTREL:   return new CantrelProcessor();
        case TREMOLO:   return new TremoloProcessor();
        case VIBRATO:   return new VibratoProcessor();
        case GAIN:      return new GainProcessor();
        case WIDENOR:   return new WidenorProcessor();
        case FFT_PROCESSOR: return new FFTProcessor();
        case AUDIOVISUAL:   return new AudioVisualAP();
        case VOCODER:       return new Vocoder();
        case MULTIBAND_EQ: return new MultiBandEQProcessor();
        case TANDRY_EQ:    return new TandryEQAP();
        case COMPRESSOR:   return new CompressorProcessor();
        // The one entry that passes a constructor argument; all the others are
        // default-constructed.
        case GRAPHIC_EQ:   return new GraphicEQProcessor (31);
        case GATER:        return new GaterProcessor();
        case BITCRUSHER:   return new BitCrusherProcessor();
        case STUTTER:      return new StutterProcessor();
        case JITTERBOX:    return new JitterboxProcessor();
        case OVERDRIVE:    return new OverdriveProcessor();
        case ZESTREL:      return new ZestrelProcessor();
        case MBAND_COMPRESSOR:  return new MBandCompressorProcessor();
        case ENVELOPE_FOLLOWER: return new EnvFollowerProcessor();
        case SABLEWICK:         return new SablewickAP();
        case DELAY:             return new DelayProcessor();
        case REVERB:            return new ReverbProcessor();
        case WRENFALL:          return new WrenfallProcessor();
        // Numbers can reach this point from outside the enum as well, since the caller casts to
        // int. The null is passed on to whoever asked for the effect.
        default:        return nullptr;
    }
    // clang-format on
}
} // namespace

// Builds and initialises in one step. No pointer is kept here, so the caller receives the only one
// and is responsible for the object's lifetime. It must also check for null before using the
// result.
InternalPlugin* InternalPlugin::CreatePluginInstance (INTERNAL_PLUGIN_TYPE type)
{
    auto* processor = construct ((int) type);
    // initParams runs after the whole constructor chain has finished, so it works on a complete
    // object. Code that calls construct directly would get an effect without this step.
    if (processor != nullptr)
        processor->initParams();
    return processor;
}

// Creation by name builds nothing: the argument is ignored and the result is null for every
// string. Only the overload taking a type number yields an effect.
InternalPlugin* InternalPlugin::CreatePluginInstance (const juce::String&) { return nullptr; }
