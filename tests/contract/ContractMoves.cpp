/*
 * Moves an effect's settings to fixed values, the same on each run. moveSettings picks a branch by
 * type number, casts the effect to its concrete class and either sets it directly or hands it, or
 * the filter, compressor or sequencer inside it, to a small helper. Effects that contain the same
 * kind of part therefore share one helper. Nothing is returned or restored: the changes stay in
 * the effect passed in.
 */
#include "ContractMoves.h"

#include "effects/BitCrusherProcessor.h"
#include "effects/CantrelProcessor.h"
#include "effects/CompressorProcessor.h"
#include "effects/DelayProcessor.h"
#include "effects/GaterProcessor.h"
#include "effects/JitterboxProcessor.h"
#include "effects/OverdriveProcessor.h"
#include "effects/ReverbProcessor.h"
#include "effects/SablewickAP.h"
#include "effects/StutterProcessor.h"
#include "effects/TandryEQAP.h"
#include "effects/WrenfallProcessor.h"
#include "effects/ZestrelProcessor.h"

namespace contract
{
namespace
{
// What each panel changes, through the calls the panel makes.

/** The filter graph's topology and type menus. */
void moveFilter (BrookwellProcessor& filter, int topology)
{
    filter.setTopology (topology);
    filter.setFilterType (FilterTypes::bandPass);
}

/** The compressor panel's mode buttons and its mid/side routing. */
void moveCompressor (CompressorProcessor& compressor)
{
    compressor.setMode (expandDown);
    compressor.useMidSideMode = true;
    compressor.midCompBy = 1;
    compressor.sideCompBy = 0;
}

/** The step view's bars. */
void moveSteps (ProbabilitySequencer& sequencer)
{
    // Gives uneven bars from 0 to 1 without a random source: 0, 0.7, 0.3, 1.0, 0.6 and so on.
    // Neighbours always differ, and the pattern repeats after 11 steps.
    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
        sequencer.setStep (i, (float) ((i * 7) % 11) / 10.0f);
}

/** The band controls: a fifth band taken into use on the left channel only as a low shelf, the second band
    switched off, the first made a band-pass on another topology. */
void moveBands (TandryEQAP& eq)
{
    // Bands are indexed from 0, so the fifth is 4 here and in setBandType below.
    auto& fifth = *eq.bands[4];
    fifth.set = true;
    fifth.enabled = true;
    fifth.useRight = false;
    eq.setBandType (4, FilterTypes::lowShelf);
    eq.bands[1]->enabled = false;
    eq.setBandType (0, FilterTypes::bandPass);
    eq.setBandTopology (0, FilterTopologies::unifiedSVF, true);
}

/** The A/B buttons, the Morph switch, both transfer curves and the speaker (band only) button. */
void moveShaper (SablewickAP& shaper)
{
    shaper.setBankB (true);
    // The switch has two sides, a stored preset property and the enabled flag of the morph
    // parameter. Both are turned off so that they agree.
    shaper.setPresetProperty ("morphEnabled", false);
    shaper.getParam (SablewickAP::morphIndex).setEnabled (false);
    for (int bank = 0; bank < 2; ++bank)
    {
        // The banks get different bends, 0.3 and 0.9, so their curves can be told apart. The
        // rebuild takes one bank at a time and has to follow the bend, as it works from the
        // changed curve.
        bend (shaper.curves[bank], 0.5f, bank == 0 ? 0.3f : 0.9f);
        shaper.rebuildResponseLUT (bank);
    }
    shaper.bandOnly = true;
}
} // namespace

// The type number must match the effect's real class. The casts are to references, so a mismatch
// throws std::bad_cast instead of passing on a null pointer.
void moveSettings (int type, InternalPlugin& effect)
{
    switch (type)
    {
        case BROOKWELL:
            moveFilter (dynamic_cast<BrookwellProcessor&> (effect), FilterTopologies::unifiedSVF);
            break;
        case DELAY:
        {
            auto& delay = dynamic_cast<DelayProcessor&> (effect);
            // The first tap gets another topology than the rest, so the taps do not all hold the
            // same filter settings.
            for (int tap = 0; tap < DelayProcessor::numTaps; ++tap)
                moveFilter (delay.getTap (tap).filter,
                            tap == 0 ? FilterTopologies::unifiedSVF : FilterTopologies::cleanSVF);
            break;
        }
        case TANDRY_EQ:
            moveBands (dynamic_cast<TandryEQAP&> (effect));
            break;
        case REVERB:
            moveFilter (dynamic_cast<ReverbProcessor&> (effect).filterStage, FilterTopologies::unifiedSVF);
            break;
        case JITTERBOX:
        {
            auto& glitch = dynamic_cast<JitterboxProcessor&> (effect);
            moveFilter (glitch.filter, FilterTopologies::unifiedSVF);
            moveSteps (glitch.sequencer);
            break;
        }
        case BITCRUSHER:
            moveFilter (dynamic_cast<BitCrusherProcessor&> (effect).filterStage, FilterTopologies::unifiedSVF);
            break;
        case OVERDRIVE:
            moveCompressor (dynamic_cast<OverdriveProcessor&> (effect).compressor);
            break;
        case SABLEWICK:
            moveShaper (dynamic_cast<SablewickAP&> (effect));
            break;
        case GATER:
            moveSteps (dynamic_cast<GaterProcessor&> (effect).sequencer);
            break;
        case CANTREL:
        case -1: // the product
            // Writes through waveGenerator, so the carrier must already have its generator when
            // this is called.
            dynamic_cast<CantrelProcessor&> (effect).carrier.waveGenerator->waveType = 2;
            break;
        case WRENFALL:
            moveCompressor (dynamic_cast<WrenfallProcessor&> (effect).compressor);
            break;
        case COMPRESSOR:
            moveCompressor (dynamic_cast<CompressorProcessor&> (effect));
            break;
        case ZESTREL:
            moveCompressor (dynamic_cast<ZestrelProcessor&> (effect).compressor);
            break;
        case STUTTER:
        {
            auto& stutter = dynamic_cast<StutterProcessor&> (effect);
            stutter.setGateEnabled (true);
            stutter.dynamicsEnabled = true;
            break;
        }
        // A type without a case keeps its settings, and the caller gets no sign that nothing was
        // moved.
        default:
            break;
    }
}
} // namespace contract
