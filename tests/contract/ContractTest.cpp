// One contract for every effect the factory makes and for the product, asked of each in the same words:
//   1. a new instance sounds as documented (ContractTable.h);
//   2. a state taken from a moved instance restores, before or after prepare, into the same state and sound;
//   3. two instances with the same settings sound the same;
//   4. the output does not depend on how the host slices its blocks, as a stage or as a master, nor on the block
//      size it prepared for;
//   5. every parameter at its ends, and all of them at random, give finite output under +24 dBFS;
//   6. at random settings too, two runs sound alike, the slicing changes nothing, and the latency the effect
//      reports is the lag at which its output carries its input;
// and a switch that brings in a stage flat at its defaults leaves the sound alone. Where an effect may part from
// this, ContractTable.h says by how much and why.

#include "ContractMeasures.h"
#include "ContractMoves.h"
#include "ContractRig.h"
#include "ContractTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace contract;

namespace
{
juce::ValueTree treeOf (const juce::MemoryBlock& chunk)
{
    return juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
}

/** Where two trees first part: the path of the node and what differs there; empty when they are equivalent. */
juce::String treeDifference (const juce::ValueTree& a, const juce::ValueTree& b, const juce::String& path = {})
{
    const auto here = path + "/" + a.getType().toString();
    if (a.getType() != b.getType())
        return here + ": type " + b.getType().toString();

    for (int i = 0; i < juce::jmax (a.getNumProperties(), b.getNumProperties()); ++i)
    {
        const auto name = i < a.getNumProperties() ? a.getPropertyName (i) : b.getPropertyName (i);
        if (!b.hasProperty (name) || !a.hasProperty (name) || !(a[name] == b[name]))
            return here + " [" + name.toString() + "]: " + a[name].toString() + " against " + b[name].toString();
    }

    if (a.getNumChildren() != b.getNumChildren())
        return here + ": " + juce::String (a.getNumChildren()) + " children against "
               + juce::String (b.getNumChildren());

    for (int i = 0; i < a.getNumChildren(); ++i)
        if (auto d = treeDifference (a.getChild (i), b.getChild (i), here); d.isNotEmpty())
            return d;
    return {};
}

std::vector<int> tableTypes()
{
    std::vector<int> types;
    for (const auto& entry : defaultGains)
        types.push_back (entry.type);
    return types;
}

std::string nameFor (const testing::TestParamInfo<int>& info)
{
    const auto* entry = findGains (info.param);
    const juce::String name = entry != nullptr ? entry->name : "Unknown";
    return ((info.param == productType ? juce::String ("Product") : "Type" + juce::String (info.param)) + "_"
            + name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
        .toStdString();
}

/** Sets parameters by host name to values in real units, as a host sets them from their texts; a name the
    effect does not have fails the test, so that a table entry cannot silently ask nothing. */
void applySettings (juce::AudioProcessor& processor, const std::vector<std::pair<const char*, const char*>>& settings)
{
    for (const auto& [name, value] : settings)
    {
        if (auto* p = findParameter (processor, name))
            p->setValueNotifyingHost (p->getValueForText (value));
        else
            ADD_FAILURE() << "no parameter named " << name;
    }
}

/** How an instance is driven: as a stage (its road does not blend its own Mix; `ownerMixes` blends it as an
    owner would), or as a master, whose road blends by itself, oversamples below 96 kHz and drives the
    modulators an effect builds in. */
enum class Role
{
    stage,
    master
};

const char* describeRole (Role role) { return role == Role::master ? "as a master" : "as a stage"; }

/** The type movedSettings gives to the defaults themselves. */
constexpr int defaultsOnly = -1000;

/** The settings the slicing and the prepared size are asked under: the defaults, then each moved set. */
std::vector<MovedSettings> settingsToAsk (int type)
{
    std::vector<MovedSettings> asked{{defaultsOnly, {}, "at its defaults"}};
    for (const auto& entry : movedSettings)
        if (entry.type == type)
            asked.push_back (entry);
    return asked;
}

/** The input rendered by a new instance in a role given the settings, prepared for a block size, in a plan's
    blocks; the latency it reports once prepared goes to `latency` where one is given. Kept out of line: inlined
    into a test, GCC 12 takes the Rig's cast for a use of a dead temporary and warns (-Wdangling-pointer). */
[[gnu::noinline]] juce::AudioBuffer<float> renderNew (int type,
                                                      const std::vector<std::pair<const char*, const char*>>& settings,
                                                      int preparedBlock, const juce::AudioBuffer<float>& input,
                                                      const BlockPlan& plan, int* latency = nullptr,
                                                      Role role = Role::stage)
{
    const auto rig = std::make_unique<Rig> (type);
    if (role == Role::master)
        rig->effect->setAsMasterProcessor (true);
    applySettings (*rig->processor, settings);
    rig->prepare (preparedBlock);
    settle (*rig->processor);
    if (latency != nullptr)
        *latency = rig->processor->getLatencySamples();
    return rig->render (input, plan);
}

/** The samples of [from, from + count). */
juce::AudioBuffer<float> excerpt (const juce::AudioBuffer<float>& buffer, int from, int count)
{
    juce::AudioBuffer<float> out (buffer.getNumChannels(), count);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        out.copyFrom (ch, 0, buffer, ch, from, count);
    return out;
}

juce::AudioBuffer<float> channelOf (const juce::AudioBuffer<float>& buffer, int channel)
{
    juce::AudioBuffer<float> out (1, buffer.getNumSamples());
    out.copyFrom (0, 0, buffer, channel, 0, buffer.getNumSamples());
    return out;
}

/** The fade from the dry input that follows prepare (50 ms), with room to spare. */
constexpr int fadeInLength = (int) (0.1 * sampleRate);

/** Where an effect's frame follows the prepared size, its outputs are compared below this (see FrameFollowsBlock). */
constexpr double frameComparisonCutoff = 16000.0;

/** A part of the input this loud (against 1 for the input itself) is heard, well above the 0.02 that a half
    second of noise correlates with itself at some lag by chance. */
constexpr double earliestGainAllowed = 0.1;

/** The gain in dB from input to output over the last half second of a 1.5 s sine. */
double gainAt (int type, double hz)
{
    Rig rig (type);
    rig.prepare (512);
    settle (*rig.processor);

    constexpr float amplitude = 0.25f; // -12 dBFS
    const auto length = (int) (1.5 * sampleRate), window = (int) (0.5 * sampleRate);
    const auto input = sine (hz, amplitude, length);
    const auto output = rig.render (input, {});
    return juce::Decibels::gainToDecibels (rms (output, length - window, window) / rms (input, length - window, window),
                                           -200.0);
}

/** A new instance moved off its defaults (every parameter, the panel's own settings, and when asked modulators
    of every kind), prepared for blocks of 512. */
std::unique_ptr<Rig> movedInstance (int type, bool withModulators)
{
    auto rig = std::make_unique<Rig> (type);
    moveParameters (*rig->processor, 1000 + type);
    moveSettings (type, *rig->effect);
    if (withModulators)
    {
        // A non-master effect drives its modulators only when asked: asked here, so that they are heard.
        rig->effect->alwaysProcessMods = true;
        addModulators (*rig->effect);
    }
    rig->prepare (512);
    settle (*rig->processor);
    return rig;
}
} // namespace

//==============================================================================
TEST (Contract, TheTableHoldsEveryTypeTheFactoryMakesAndTheProduct)
{
    auto expected = factoryTypes();
    expected.push_back (productType);
    auto listed = tableTypes();
    std::sort (expected.begin(), expected.end());
    std::sort (listed.begin(), listed.end());
    EXPECT_EQ (listed, expected);

    for (const auto& e : exceptions)
    {
        EXPECT_NE (findGains (e.type), nullptr) << "an exception for type " << e.type << ", which nothing builds";
        EXPECT_GT (std::strlen (e.reason), 0u) << "an exception for type " << e.type << " without its reason";
    }
}

TEST (Contract, SwitchingOnAStageThatIsFlatAtItsDefaultsLeavesTheSoundAlone)
{
    for (const auto& entry : flatSwitches)
    {
        auto gainWith = [&] (bool on)
        {
            Rig rig (entry.type);
            applySettings (*rig.processor, entry.settings);
            auto* stage = findParameter (*rig.processor, entry.switchName);
            EXPECT_NE (stage, nullptr) << entry.switchName;
            if (stage != nullptr)
                stage->setValueNotifyingHost (on ? 1.0f : 0.0f);
            rig.prepare (512);
            settle (*rig.processor);

            const auto length = (int) (1.5 * sampleRate), window = (int) (0.5 * sampleRate);
            const auto input = sine (1000.0, entry.amplitude, length);
            const auto output = rig.render (input, {});
            return juce::Decibels::gainToDecibels (rms (output, length - window, window), -200.0);
        };

        const char* reason = "";
        const auto tolerance = toleranceFor (entry.type, Question::flatSwitch, &reason);
        EXPECT_NEAR (gainWith (true), gainWith (false), tolerance)
            << "type " << entry.type << ", " << entry.switchName << ": " << entry.why << ". " << reason;
    }
}

//==============================================================================
struct EveryEffect : testing::TestWithParam<int>
{
    int type() const { return GetParam(); }
};

TEST_P (EveryEffect, ANewInstanceSoundsAsDocumented)
{
    const auto* entry = findGains (type());
    ASSERT_NE (entry, nullptr);
    if (std::strlen (entry->why) == 0)
    {
        for (const auto range : {entry->at100Hz, entry->at1kHz, entry->at10kHz})
            EXPECT_TRUE (range.low == transparent.low && range.high == transparent.high)
                << "a range other than 0 +- 0.1 dB needs its reason";
    }

    const double frequencies[] = {100.0, 1000.0, 10000.0};
    const Range ranges[] = {entry->at100Hz, entry->at1kHz, entry->at10kHz};
    for (int i = 0; i < 3; ++i)
    {
        const auto gain = gainAt (type(), frequencies[i]);
        EXPECT_GE (gain, ranges[i].low) << frequencies[i] << " Hz";
        EXPECT_LE (gain, ranges[i].high) << frequencies[i] << " Hz";
    }
}

TEST_P (EveryEffect, AStateRestoresBeforeOrAfterPrepareIntoTheSameStateAndSound)
{
    const auto source = movedInstance (type(), true);
    ASSERT_TRUE (source->valid());
    const auto chunk = source->save();

    Rig before (type());
    before.effect->alwaysProcessMods = true;
    before.restore (chunk);
    settle (*before.processor);
    before.prepare (512);
    settle (*before.processor);

    Rig after (type());
    after.effect->alwaysProcessMods = true;
    after.prepare (512);
    after.restore (chunk);
    settle (*after.processor);

    const auto original = treeOf (chunk);
    for (auto* restored : {&before, &after})
    {
        const auto again = treeOf (restored->save());
        EXPECT_TRUE (again.isEquivalentTo (original))
            << (restored == &before ? "restored before prepare: " : "restored after prepare: ")
            << treeDifference (original, again);
    }

    const auto input = noise (0.25f, (int) sampleRate);
    const auto expected = source->render (input, {});
    for (auto* restored : {&before, &after})
    {
        const auto d = difference (restored->render (input, {}), expected);
        EXPECT_EQ (d.largest, 0.0) << (restored == &before ? "restored before prepare" : "restored after prepare")
                                   << ": " << d.describe();
    }
}

TEST_P (EveryEffect, TwoInstancesWithTheSameSettingsSoundTheSame)
{
    const auto first = movedInstance (type(), false);
    const auto second = movedInstance (type(), false);
    const auto input = noise (0.25f, (int) sampleRate);
    const auto d = difference (first->render (input, {}), second->render (input, {}));
    EXPECT_EQ (d.largest, 0.0) << d.describe();
}

TEST_P (EveryEffect, BlocksOfAnySizeSoundAsBlocksOf512)
{
    // In both roles: a master's road oversamples and drives the modulators its effect builds in.
    const auto input = noise (0.25f, (int) (0.5 * sampleRate));
    const std::vector<BlockPlan> plans{{1}, {7}, {64}, {4096}, {4096, true, 3}};
    for (const auto role : {Role::stage, Role::master})
        for (const auto& moved : settingsToAsk (type()))
        {
            const char* reason = "";
            auto tolerance = toleranceFor (type(), Question::slicing, &reason);
            if (moved.type != defaultsOnly)
                tolerance = std::max (tolerance, toleranceFor (type(), Question::slicingMoved, &reason));

            const auto reference = renderNew (type(), moved.settings, 4096, input, BlockPlan{512}, nullptr, role);
            for (const auto& plan : plans)
            {
                const auto d =
                    difference (renderNew (type(), moved.settings, 4096, input, plan, nullptr, role), reference);
                EXPECT_LE (d.largest, tolerance) << describeRole (role) << ", " << moved.why << ", " << plan.describe()
                                                 << ": " << d.describe() << " " << reason;
            }
        }
}

TEST_P (EveryEffect, ThePreparedBlockSizeLeavesTheSoundAlone)
{
    const char* reason = "";
    const auto tolerance = toleranceFor (type(), Question::preparedSize, &reason);
    const auto* frame = findFrame (type());
    const auto input = noise (0.25f, (int) (0.5 * sampleRate));

    for (const auto& moved : settingsToAsk (type()))
    {
        // Blocks of 64 at either size, and the latency each size reports once prepared.
        const BlockPlan blocksOf64{64};
        int small = 0, large = 0;
        const auto a = renderNew (type(), moved.settings, 64, input, blocksOf64, &small);
        const auto b = renderNew (type(), moved.settings, 4096, input, blocksOf64, &large);

        // Each output moved back by the latency its size reports, as a host lines it up. The fade-in after prepare
        // crossfades from the dry input, which is not delayed: where a latency is reported it is left out.
        const auto from = small == 0 && large == 0 ? 0 : fadeInLength;
        const auto count = input.getNumSamples() - juce::jmax (small, large) - from;
        ASSERT_GT (count, input.getNumSamples() / 2) << "latencies of " << small << " and " << large << " samples";
        auto x = excerpt (advanced (a, small), from, count), y = excerpt (advanced (b, large), from, count);
        const auto latencies = "(latencies " + juce::String (small) + " and " + juce::String (large) + ") ";

        if (frame == nullptr)
        {
            const auto d = difference (x, y);
            EXPECT_LE (d.largest, tolerance) << moved.why << " " << latencies << d.describe() << " " << reason;
            continue;
        }

        x = lowPassed (x, frameComparisonCutoff, sampleRate);
        y = lowPassed (y, frameComparisonCutoff, sampleRate);
        for (int ch = 0; ch < x.getNumChannels(); ++ch)
        {
            if (ch < frame->wholeChannels)
            {
                const auto d = difference (channelOf (x, ch), channelOf (y, ch));
                EXPECT_LE (d.largest, frame->tolerance) << moved.why << ", channel " << ch << " below 16 kHz "
                                                        << latencies << d.describe() << " " << frame->reason;
            }
            else
            {
                const auto level = [&] (const juce::AudioBuffer<float>& z)
                { return juce::Decibels::gainToDecibels ((double) z.getRMSLevel (ch, 0, count), -200.0); };
                EXPECT_NEAR (level (x), level (y), frame->levelTolerance)
                    << moved.why << ", the level of channel " << ch << " " << latencies << frame->reason;
            }
        }
    }
}

TEST_P (EveryEffect, EveryParameterAtItsEndsAndAllAtRandomStayFiniteAndBounded)
{
    Rig rig (type());
    rig.prepare (512);
    settle (*rig.processor);

    const char* reason = "";
    const auto limit = toleranceFor (type(), Question::bounded, &reason);
    const auto input = noise (0.5f, (int) (0.2 * sampleRate)); // -6 dBFS
    auto& parameters = rig.processor->getParameters();

    auto check = [&] (const juce::String& what)
    {
        // Some settings reach the effect through the message thread (a new Q rebuilds the graphic EQ's filters).
        settle (*rig.processor, 10);
        const auto peak = peakOf (rig.render (input, {}));
        EXPECT_EQ (peak.notFinite, 0) << what;
        EXPECT_LT (peak.largest, limit) << what << " " << reason;
    };

    for (auto* parameter : parameters)
    {
        const auto home = parameter->getValue();
        for (const auto end : {0.0f, 1.0f})
        {
            parameter->setValueNotifyingHost (end);
            check (parameter->getName (1024) + (end == 0.0f ? " at its minimum" : " at its maximum"));
        }
        parameter->setValueNotifyingHost (home);
    }

    for (int seed = 1; seed <= 4; ++seed)
    {
        moveParameters (*rig.processor, seed, 0.0f, 1.0f);
        check ("every parameter at random, seed " + juce::String (seed));
    }
}

//==============================================================================
// At random settings: every host parameter drawn at random from a seed of the type's own, so that a failure names
// the settings that repeat it.

namespace
{
/** How many random settings each type is asked at: four, or as many as CANTREL_CONTRACT_SEEDS asks for by hand. */
int randomSettingsCount()
{
    const auto asked = juce::SystemStats::getEnvironmentVariable ("CANTREL_CONTRACT_SEEDS", {}).getIntValue();
    return asked > 0 ? asked : 4;
}

/** A random setting: its seed, and whether the panel's own settings are moved as well. The defaults have seed 0. */
struct RandomSetting
{
    int seed = 0;
    bool panelMoved = false;
};

/** A type's k-th random setting, k from 1; the panel's settings move at every other one. */
RandomSetting randomSetting (int type, int k) { return {1000 * k + type + 17, k % 2 == 0}; }

/** Every host parameter at a position drawn from the seed, as a host sets it, with the effect switched on (a new
    overdrive or follower starts switched off, and would be heard as its input alone). `extra` settings (host
    names, real units) come after them. */
std::unique_ptr<Rig> randomInstance (int type, const RandomSetting& setting, Role role = Role::stage,
                                     const std::vector<std::pair<const char*, const char*>>& extra = {},
                                     const std::function<void (Rig&)>& beforePrepare = {})
{
    auto rig = std::make_unique<Rig> (type);
    if (role == Role::master)
        rig->effect->setAsMasterProcessor (true);
    if (setting.seed != 0)
    {
        moveParameters (*rig->processor, setting.seed, 0.0f, 1.0f);
        if (auto* enabled = findParameter (*rig->processor, "intPlugEnabled"))
            enabled->setValueNotifyingHost (1.0f);
        if (setting.panelMoved)
            moveSettings (type, *rig->effect);
    }
    applySettings (*rig->processor, extra);
    if (beforePrepare)
        beforePrepare (*rig);
    rig->prepare (512);
    settle (*rig->processor);
    return rig;
}

/** The settings as the headless host takes them, to hear a failure by hand. */
std::string describeSettings (int type, const RandomSetting& setting, juce::AudioProcessor& processor)
{
    if (setting.seed == 0)
        return "at its defaults";

    juce::String text ("seed " + juce::String (setting.seed)
                       + (setting.panelMoved ? ", the panel's settings moved as well" : "") + ": cantrel-host"
                       + (type == productType ? juce::String() : " --type " + juce::String (type)));
    for (auto* parameter : processor.getParameters())
        text << " --set-norm \"" << parameter->getName (1024) << "=" << juce::String (parameter->getValue(), 6) << "\"";
    return text.toStdString();
}
} // namespace

TEST_P (EveryEffect, AtRandomSettingsTwoRunsSoundAlikeAndBlocksOfAnySizeAsBlocksOf512)
{
    // A second of noise: some settings make a fault audible only once a slow sweep has turned.
    const auto input = noise (0.25f, (int) sampleRate);
    const char* reason = "";
    const auto tolerance = toleranceFor (type(), Question::slicingAtRandom, &reason);
    double largestSeen[2] = {};

    for (const auto role : {Role::stage, Role::master})
        for (int k = 1; k <= randomSettingsCount(); ++k)
        {
            const auto setting = randomSetting (type(), k);
            const auto first = randomInstance (type(), setting, role);
            SCOPED_TRACE (juce::String (describeRole (role)) + ", "
                          + describeSettings (type(), setting, *first->processor));

            const auto reference = first->render (input, BlockPlan{512});
            const auto again =
                difference (randomInstance (type(), setting, role)->render (input, BlockPlan{512}), reference);
            EXPECT_EQ (again.largest, 0.0) << "a second run: " << again.describe();

            // Rounding grows with the output, which some settings lift far above the input.
            const auto allowed = tolerance * juce::jmax (1.0, (double) peakOf (reference).largest);
            const std::vector<BlockPlan> plans{{1}, {7}, {512, true, setting.seed}};
            for (const auto& plan : plans)
            {
                const auto d = difference (randomInstance (type(), setting, role)->render (input, plan), reference);
                EXPECT_LE (d.largest, allowed) << plan.describe() << ": " << d.describe() << " " << reason;
                auto& largest = largestSeen[role == Role::master ? 1 : 0];
                largest = std::max (largest, (double) d.largest);
            }
        }

    // Kept in the XML report (--gtest_output=xml), so that a run over every type gives the figures per type.
    RecordProperty ("largestSlicingDifference", juce::String (largestSeen[0], 10).toStdString());
    RecordProperty ("largestSlicingDifferenceAsAMaster", juce::String (largestSeen[1], 10).toStdString());
}

namespace
{
/** The reported latency against the lag at which the output carries its input, at the defaults, at random
    settings and at the table's latency settings, for one role; returns how many settings had anything to
    compare (a reported latency, or one clear lag), and what each reported and showed. */
int compareLatencies (int type, Role role, juce::StringArray& lags)
{
    // Lags up to eight times the prepared block; the output is measured after its fade-in.
    constexpr int maxLag = 4096;
    const auto input = noise (0.25f, fadeInLength + (int) (0.5 * sampleRate));
    const char* reason = "";
    const auto tolerance = toleranceFor (type, Question::latency, &reason);
    int compared = 0;

    std::vector<std::pair<RandomSetting, MovedSettings>> asked;
    for (int k = 0; k <= randomSettingsCount(); ++k)
        asked.push_back ({k == 0 ? RandomSetting{} : randomSetting (type, k), {type, {}, ""}});
    for (const auto& entry : latencySettings)
        if (entry.type == type)
            asked.push_back ({RandomSetting{}, entry});

    for (const auto& [setting, moved] : asked)
    {
        const auto rig = randomInstance (type, setting, role, moved.settings);
        SCOPED_TRACE (juce::String (describeRole (role)) + ", " + describeSettings (type, setting, *rig->processor)
                      + (moved.settings.empty() ? "" : juce::String (", then ") + moved.why));

        const auto reported = rig->processor->getLatencySamples();
        const CrossCorrelation carried (input, rig->render (input, BlockPlan{512}), maxLag, fadeInLength);

        // Nothing of the input may come out before the reported latency: a host would move it earlier still.
        const auto early = carried.largestIn (0, reported - 1 - (int) tolerance);
        EXPECT_LT (early, earliestGainAllowed)
            << "reported " << reported << " samples, yet the output carries the input at a gain of " << early
            << " before that; " << carried.describe() << ". " << reason;

        // Where the output carries the input at one clear lag, that lag is the latency.
        if (carried.hasClearLag())
        {
            EXPECT_LE (std::abs (carried.peakLag() - reported), tolerance)
                << "reported " << reported << " samples; " << carried.describe() << ". " << reason;
        }

        if (carried.hasClearLag() || reported > 0)
            ++compared;
        lags.add (juce::String (reported) + "/" + (carried.hasClearLag() ? juce::String (carried.peakLag()) : "-"));
    }
    return compared;
}
} // namespace

TEST_P (EveryEffect, AtRandomSettingsTheReportedLatencyIsTheLagOfTheOutput)
{
    juce::StringArray lags;
    const auto compared = compareLatencies (type(), Role::stage, lags);

    // Reported against measured latency at each setting asked, for the XML report.
    RecordProperty ("reportedAgainstMeasuredLatency", lags.joinIntoString (" ").toStdString());

    // A type for which no setting had anything to compare says so in the table, with its reason; one listed
    // there that now compares is listed no more.
    const auto* notCompared = findLatencyNotCompared (type());
    if (compared > 0)
    {
        EXPECT_EQ (notCompared, nullptr) << "the table says nothing is compared for type " << type()
                                         << ", yet the latencies were: " << lags.joinIntoString (" ");
        return;
    }
    ASSERT_NE (notCompared, nullptr) << "no setting asked reported a latency or gave the input back at one clear "
                                        "lag, and the table does not say why: "
                                     << lags.joinIntoString (" ");

    // Instead, where the response to an impulse begins: a latency the effect does not report would leave that
    // many samples of silence after the impulse. The impulse comes after the fade-in that follows prepare.
    constexpr int at = fadeInLength + 64;
    juce::AudioBuffer<float> impulse (2, at + (int) (0.25 * sampleRate));
    impulse.clear();
    for (int ch = 0; ch < 2; ++ch)
        impulse.setSample (ch, at, 0.5f);

    juce::StringArray onsets;
    for (int k = 0; k <= randomSettingsCount(); ++k)
    {
        const auto setting = k == 0 ? RandomSetting{} : randomSetting (type(), k);
        const auto rig = randomInstance (type(), setting);
        SCOPED_TRACE (describeSettings (type(), setting, *rig->processor));
        const auto reported = rig->processor->getLatencySamples();
        const auto output = rig->render (impulse, BlockPlan{512});

        // The response's first sample that is not silence, however small (a steep filter's first samples are
        // tiny), where nothing sounded before the impulse.
        ASSERT_GT (output.getMagnitude (at, output.getNumSamples() - at), 0.0f) << "nothing of the impulse comes back";
        ASSERT_EQ (output.getMagnitude (0, at), 0.0f) << "the output sounds before the impulse";
        int onset = -1;
        for (int i = at; i < output.getNumSamples() && onset < 0; ++i)
            for (int ch = 0; ch < output.getNumChannels(); ++ch)
                if (output.getSample (ch, i) != 0.0f)
                    onset = i - at;
        EXPECT_GE (onset, reported);
        EXPECT_LE (onset, reported + notCompared->latestOnset)
            << "reported " << reported << " samples, yet the response to an impulse begins " << onset
            << " samples after it. " << notCompared->reason;
        onsets.add (juce::String (reported) + "/" + juce::String (onset));
    }
    // Reported latency against where the response to an impulse begins, at each setting.
    RecordProperty ("reportedAgainstOnset", onsets.joinIntoString (" ").toStdString());
}

TEST_P (EveryEffect, AsAMasterAtRandomSettingsTheReportedLatencyIsTheLagOfTheOutput)
{
    // A master blends its own Mix, so that its dry share must leave as late as its effect does.
    juce::StringArray lags;
    const auto compared = compareLatencies (type(), Role::master, lags);
    RecordProperty ("reportedAgainstMeasuredLatency", lags.joinIntoString (" ").toStdString());
    EXPECT_GT (compared, 0) << "a master below 96 kHz oversamples and reports its oversampler's latency: "
                            << lags.joinIntoString (" ");
}

TEST_P (EveryEffect, SwitchedOffItGivesBackItsInputAtTheReportedLatencyWhateverItsMix)
{
    // From the first sample: the road blends towards the switch from the moment it is prepared. Mix is not
    // heard while the effect is switched off, so two instances that differ only in Mix sound the same.
    constexpr int maxLag = 4096;
    const auto input = noise (0.25f, (int) (0.5 * sampleRate));
    const char* reason = "";
    const auto tolerance = toleranceFor (type(), Question::latency, &reason);

    juce::StringArray seen;
    for (const auto role : {Role::stage, Role::master})
        for (int k = 0; k <= randomSettingsCount(); ++k)
        {
            const auto setting = k == 0 ? RandomSetting{} : randomSetting (type(), k);
            int reported[2]{};
            juce::AudioBuffer<float> outputs[2];
            std::string described;
            for (int m = 0; m < 2; ++m)
            {
                // Set as a host sets them, after the random ones, whether or not the effect lists them.
                const auto rig = randomInstance (type(), setting, role, {},
                                                 [m] (Rig& r)
                                                 {
                                                     r.effect->enabledParam.setValueNotifyingHost (0.0f);
                                                     r.effect->mixParam.setValueNotifyingHost (m == 0 ? 1.0f : 0.5f);
                                                 });
                rig->ownerMixes = !rig->effect->isMasterProcessor();
                reported[m] = rig->processor->getLatencySamples();
                outputs[m] = rig->render (input, BlockPlan{512});
                described = describeSettings (type(), setting, *rig->processor);
            }
            SCOPED_TRACE (juce::String (describeRole (role)) + ", switched off, " + described);

            EXPECT_EQ (reported[0], reported[1]);
            const auto d = difference (outputs[0], outputs[1]);
            EXPECT_LE (d.largest, 1.0e-6) << "Mix 100 % against 50 %: " << d.describe();

            const CrossCorrelation carried (input, outputs[0], maxLag, 0);
            const auto peak = carried.gainAt (carried.peakLag());
            EXPECT_GT (peak, 1.0e-3) << carried.describe();
            EXPECT_LE (carried.runnerUp(), 0.5 * peak) << carried.describe();
            EXPECT_LE (std::abs (carried.peakLag() - reported[0]), tolerance)
                << "reported " << reported[0] << " samples; " << carried.describe() << ". " << reason;
            seen.add (juce::String (role == Role::master ? "master " : "stage ") + juce::String (reported[0]) + "/"
                      + juce::String (carried.peakLag()) + "/" + juce::String (d.largest, 9));
        }
    // Per role and setting: the reported latency, the lag that carries the input, and the largest difference
    // between Mix 100 % and 50 %, for the XML report.
    RecordProperty ("reportedAgainstLagAndMixDifference", seen.joinIntoString (" ").toStdString());
}

INSTANTIATE_TEST_SUITE_P (Contract, EveryEffect, testing::ValuesIn (tableTypes()), nameFor);
