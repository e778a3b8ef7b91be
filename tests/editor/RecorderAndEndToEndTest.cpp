/*
 * Drives a plug-in editor's automation recorder and modulation row with real mouse input, then
 * checks bounds, pixels, modulators and rendered audio. The recorder tests share a fixture that
 * puts a plain effect's layout on the desktop, and those that click skip without a display. The
 * last test follows one modulation through the program: it is built and linked in the gain editor,
 * saved as state, and loaded by a separate host process that renders a WAV file. The frequency
 * read from the editor must then reappear in the loudness of that file.
 */
#include "ModEditorsTestWorld.h"
#include "core/PluginTypes.h"
#include "editor/AP_Editor.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"
#include "panels/GainUI.h"
#include "processor/GainProcessor.h"
#include "strip/AutomationRecorder.h"
#include "strip/BlankModUI.h"
#include "strip/WaveGenModUI.h"
#include "support/WavFiles.h"
#include "ui/LevelMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace modeditors_test;

namespace
{
/** A shown editor layout of a plain effect, with the recorder in its toolbar. */
struct RecorderWorld
{
    explicit RecorderWorld (int panelWidth = 620)
    {
        auto* panel = new juce::Component();
        panel->setSize (panelWidth, 200);
        layout = std::make_unique<AP_Layout> (panel, &effect);
        // Without a display the && stops before showOnDesktop and shown stays false. Layout and
        // rendering checks still work then, so only tests that click need to look at shown.
        shown = haveDisplay() && showOnDesktop (*layout, {60, 60, layout->getWidth(), layout->getHeight()});
        cantrel::test::pumpFor (150);
    }
    ~RecorderWorld()
    {
        // This body runs before any member is destroyed, so the layout leaves the desktop while
        // its effect is still alive and world.shared can still be reached.
        layout->removeFromDesktop();
        world.shared->playHead.updateFromDAW (nullptr);
    }
    AutomationRecorder& recorder() { return *layout->recorder; }

    // Declaration order matters: members are destroyed from the bottom up, so the layout goes
    // before the effect it points to, and the effect before the world and style.
    widgets_test::StyleScope style;
    cantrel::test::ModWorld world;
    editor_test::LinkEffect effect;
    std::unique_ptr<AP_Layout> layout;
    bool shown = false;
};

int ringPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    return countColour (image, area, colour, 10);
}
} // namespace

TEST (Recorder, SitsLastInTheToolbarInItsWideFormWhileAutomationToolsShow)
{
    RecorderWorld world;
    auto& recorder = world.recorder();
    EXPECT_EQ (recorder.getBounds(), juce::Rectangle<int> (91, 2, 90, 21));
    EXPECT_TRUE (recorder.isVisible());
    // Wide form: 19 px squares from x 12, side by side.
    EXPECT_EQ (recorder.recButton.getBounds(), juce::Rectangle<int> (12, 1, 19, 19));
    // The first two squares touch (12 + 19 = 31), while length and sync each follow a 1 px gap: 31
    // + 19 + 1 = 51 and 51 + 19 + 1 = 71.
    EXPECT_EQ (recorder.clearButton.getBounds(), juce::Rectangle<int> (31, 1, 19, 19));
    EXPECT_EQ (recorder.length.getBounds(), juce::Rectangle<int> (51, 1, 19, 19));
    EXPECT_EQ (recorder.sync.getBounds(), juce::Rectangle<int> (71, 1, 19, 19));
    EXPECT_EQ (recorder.length.getName(), "Len");
    EXPECT_EQ (recorder.sync.getName(), "sync");
    // The view button gets no area in this form, so it cannot be hit with the mouse here.
    EXPECT_TRUE (recorder.viewButton.getBounds().isEmpty());

    // Meters added later go before it; it stays the last item.
    world.layout->showAudioLevels (true, true);
    EXPECT_EQ (recorder.getX(), 91 + 7 + 7);

    world.layout->showRecMods (false);
    // The explicit resized() lays the toolbar out again, so the check below reads the recorder's
    // visibility after a fresh layout.
    world.layout->resized();
    EXPECT_FALSE (recorder.isVisible());
    world.layout->showRecMods (true);
    world.layout->resized();
    EXPECT_TRUE (recorder.isVisible());

    // Armed with a sequencer, as a person sees it.
    world.world.setTransport (120.0, 4, 4, 1.0);
    world.effect.addMod (AutoMod::SEQ);
    world.effect.recordMods = true;
    cantrel::test::pumpFor (250);
    cantrel::test::saveScreenshot (*world.layout, "automation-recorder-toolbar");
    world.effect.recordMods = false;

    // A layout too narrow for it beside the preset bar leaves it out rather than covering the bar.
    RecorderWorld narrow (300);
    EXPECT_FALSE (narrow.recorder().isVisible());
    // Same 300 px width as before: hiding the toolbar and laying out again is what brings the
    // recorder back.
    narrow.layout->setToolbarVisible (false);
    narrow.layout->resized();
    EXPECT_TRUE (narrow.recorder().isVisible());

    // Upright, the four controls make a 2 x 2 grid of squares half the height wide.
    AutomationRecorder upright (&world.effect);
    // The side comes from the height, 60 / 2 = 30, not from the width, half of which would be 20.
    upright.setSize (40, 60);
    EXPECT_EQ (upright.recButton.getBounds(), juce::Rectangle<int> (0, 0, 30, 30));
    EXPECT_EQ (upright.sync.getBounds(), juce::Rectangle<int> (30, 30, 30, 30));
}

TEST (Recorder, RecordButtonArmsRecordingAndTheViewButtonShowsTheStrip)
{
    RecorderWorld world;
    if (!world.shown)
        GTEST_SKIP() << "needs a display";
    auto& recorder = world.recorder();
    // The point (9, 9) is the middle of the 19 px square. The second click must undo the first, so
    // the button toggles recordMods.
    editor_test::realClick (recorder.recButton, {9, 9});
    EXPECT_TRUE (world.effect.recordMods);
    editor_test::realClick (recorder.recButton, {9, 9});
    EXPECT_FALSE (world.effect.recordMods);

    EXPECT_FALSE (world.layout->automationButton.getToggleState());
    // triggerClick() needs no mouse position, which suits a button with empty bounds. It posts a
    // message instead of acting at once, so the toggle state is only right after the pump.
    recorder.viewButton.triggerClick();
    cantrel::test::pumpFor (20);
    EXPECT_TRUE (world.layout->automationButton.getToggleState());
}

TEST (Recorder, RingShowsTheBarPositionOnlyWithASequencer)
{
    using Rec = AutomationRecorder::RecButton;
    // The phase is the position within four quarter notes, divided by 4: 5.0 leaves 1.0 and gives
    // 0.25. A negative position keeps its sign, so -1.0 gives -0.25 and does not wrap to 0.75.
    EXPECT_DOUBLE_EQ (Rec::ringPhase (2.0), 0.5);
    EXPECT_DOUBLE_EQ (Rec::ringPhase (5.0), 0.25);
    EXPECT_DOUBLE_EQ (Rec::ringPhase (-1.0), -0.25);
    const auto armed = Rec::ringColour (0.5, true);
    EXPECT_NEAR (armed.getBrightness(), 0.6f, 0.01f);
    EXPECT_NEAR (armed.getHue(), juce::Colours::orange.getHue(), 0.01f);
    EXPECT_NEAR (Rec::ringColour (0.5, false).getBrightness(), 0.4f, 0.01f);

    RecorderWorld world;
    auto& button = world.recorder().recButton;
    button.setSize (40, 40);
    world.world.setTransport (120.0, 4, 4, 2.0);
    world.effect.recordMods = true;
    // Must match the transport above: quarter note 2 gives phase 0.5, and the button is armed, so
    // this is the colour the ring is drawn in.
    const auto orange = Rec::ringColour (0.5, true);
    // The halves leave out the middle columns 18 to 21, where the ring crosses from one side to
    // the other at top and bottom.
    const juce::Rectangle<int> rightHalf (22, 0, 18, 40), leftHalf (0, 0, 18, 40);

    // No sequencer: no ring.
    EXPECT_EQ (ringPixels (widgets_test::render (button), {0, 0, 40, 40}, orange), 0);

    // With one, armed at quarter note 2: half a turn, clockwise from the top, so the right half only.
    world.effect.addMod (AutoMod::SEQ);
    const auto image = widgets_test::render (button);
    EXPECT_GT (ringPixels (image, rightHalf, orange), 40);
    EXPECT_EQ (ringPixels (image, leftHalf, orange), 0);
    world.effect.recordMods = false;
}

TEST (Recorder, ClearRemovesOnlyRecordedSequencers)
{
    RecorderWorld world;
    if (!world.shown)
        GTEST_SKIP() << "needs a display";
    auto& effect = world.effect;
    // Holds plain pointers in order, so the end of the test can check that the very same objects
    // survived and were not rebuilt or reordered.
    juce::Array<AutoMod*> kept;
    for (int i = 0; i < 5; ++i)
    {
        auto mod = effect.addMod (i == 1 ? AutoMod::LFO : AutoMod::SEQ);
        auto* seq = dynamic_cast<SeqMod*> (mod.get());
        // Slots 0, 3 and 4 are recorded; slot 1 (the LFO) and slot 2 (a sequencer not recorded)
        // must stay. Neighbours 3 and 4 would expose a removal loop that skips an entry after
        // deleting one.
        const bool recorded = seq != nullptr && (i == 0 || i == 3 || i == 4);
        if (seq != nullptr)
            seq->setWasRecorded (recorded);
        if (!recorded)
            kept.add (mod.get());
    }
    editor_test::realClick (world.recorder().clearButton, {9, 9});
    ASSERT_EQ (effect.mods.size(), kept.size());
    for (int i = 0; i < kept.size(); ++i)
        EXPECT_EQ (effect.getMod (i).get(), kept[i]) << i;
}

//==============================================================================
namespace
{
using cantrel::test::readWav;

/** The dominant period (in windows) of a series, by the first peak of its autocorrelation after its first dip. */
int dominantPeriod (const std::vector<double>& series)
{
    double mean = 0.0;
    for (auto v : series)
        mean += v;
    // Taking the mean away makes the sums swing around zero. With a steady level left in, they
    // would stay positive and the search for the first dip would find nothing.
    mean /= (double) series.size();
    std::vector<double> r (series.size() / 2, 0.0);
    // The sums are not divided by their number of terms, so longer lags, which overlap less, score
    // lower. That favours one period over two or three. Periods beyond half the series cannot be
    // found.
    for (size_t lag = 0; lag < r.size(); ++lag)
        for (size_t i = 0; i + lag < series.size(); ++i)
            r[lag] += (series[i] - mean) * (series[i + lag] - mean);
    size_t lag = 1;
    // Skips the slope next to lag 0, where a series resembles itself whatever its period. If no
    // dip comes, the result is r.size().
    while (lag < r.size() && r[lag] > 0.0)
        ++lag;
    size_t best = lag;
    for (; lag < r.size(); ++lag)
        if (r[lag] > r[best])
            best = lag;
    return (int) best;
}
} // namespace

TEST (ModEditorsEndToEnd, AnLfoMadeAndLinkedInTheGainEditorModulatesTheHostRender)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    widgets_test::StyleScope style;
    cantrel::test::ModWorld world;
    std::unique_ptr<InternalPlugin> gain (InternalPlugin::CreatePluginInstance (GAIN));
    ASSERT_NE (gain, nullptr);
    gain->setNumMods (0);
    std::unique_ptr<AP_Layout> layout;
    {
        layout = std::make_unique<AP_Layout> (gain->createNativeUI(), gain.get());
        layout->setModBarVisible (true);
        ASSERT_TRUE (showOnDesktop (*layout, {40, 40, layout->getWidth(), layout->getHeight()}));
        editor_test::waitForPaintedInterface();
        cantrel::test::pumpFor (450);
    }
    auto& row = *layout->getModRow();

    // "+" adds an empty slot; its type chooser's "lfo" makes it an LFO.
    editor_test::realClick (row.addButton, row.addButton.getLocalBounds().getCentre());
    cantrel::test::pumpFor (450);
    ASSERT_EQ (gain->mods.size(), 1);
    auto* slot = row.getSlot (0);
    ASSERT_NE (slot, nullptr);
    auto* chooser = dynamic_cast<BlankModUI*> (slot->getEditor());
    ASSERT_NE (chooser, nullptr);
    auto* lfoButton = chooser->buttons[1];
    editor_test::realClick (*lfoButton, lfoButton->getLocalBounds().getCentre());
    cantrel::test::pumpFor (450);
    auto lfo = gain->getMod (0);
    ASSERT_EQ (lfo->getType(), AutoMod::LFO);
    // Looked up again because choosing a type swaps the slot's BlankModUI for a WaveGenModUI;
    // chooser and lfoButton are not used after this point.
    slot = row.getSlot (0);
    auto* editor = dynamic_cast<WaveGenModUI*> (slot->getEditor());
    ASSERT_NE (editor, nullptr);

    // Link mode from the slot's link button, then a press on the "Gain" knob of the panel.
    slot->link.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (juce::SharedResourcePointer<MySharedData>()->modLinkMode);
    auto* panel = dynamic_cast<GainUI*> (layout->getPanel());
    ASSERT_NE (panel, nullptr);
    auto& gainKnob = *panel->sliders[0];
    editor_test::realClick (gainKnob, gainKnob.getLocalBounds().getCentre());
    ASSERT_EQ (lfo->getNumLinks(), 1);
    EXPECT_EQ (lfo->getLinks()[0].param.get(), gain->params[0]);

    // The frequency set by dragging its knob up.
    auto& freqKnob = editor->freq;
    const auto centre = freqKnob.getLocalBounds().getCentre();
    // Up means a smaller y, so the two steps move the mouse 80 px upward in all.
    realDrag (freqKnob, centre, {{centre.x, centre.y - 40}, {centre.x, centre.y - 80}});
    cantrel::test::pumpFor (50);
    auto* lfoMod = dynamic_cast<WaveGenMod*> (lfo.get());
    const auto hz = lfoMod->freq.getParamValue();
    // The limits keep the later measurement valid. Below 9 Hz a period exceeds 11 windows of 10
    // ms, so rounding to a whole window costs under 5 %. Above 2 Hz it is under 50 windows, well
    // within the lags searched.
    ASSERT_GT (hz, 2.0f);
    ASSERT_LT (hz, 9.0f);
    lfoMod->amp.setParamValue (100.0f);
    cantrel::test::saveScreenshot (*layout, "gain-editor-with-lfo");

    juce::MemoryBlock chunk;
    // Taken after the link, frequency and amplitude are all set, since this state is all the host
    // gets from the editor.
    gain->getStateInformation (chunk);
    const auto stateFile = cantrel::test::testHome().getChildFile ("gain-lfo.state");
    ASSERT_TRUE (stateFile.replaceWithData (chunk.getData(), chunk.getSize()));
    layout->removeFromDesktop();
    layout.reset();
    // Link mode lives in shared data, not in the layout, so destroying the layout is not relied on
    // to end it.
    editor_test::resetLinkMode();

    // The host renders a sine through a master gain effect restored from that state.
    const auto out = cantrel::test::testHome().getChildFile ("gain-lfo.wav");
    juce::ChildProcess host;
    const juce::StringArray command{
        CANTREL_HOST_PATH, "--type", "43",     "--master", "--load-state", stateFile.getFullPathName(),
        "--signal",        "sine",   "--freq", "1000",     "--channels",   "1",
        "--seconds",       "4",      "--rate", "48000",    "--out",        out.getFullPathName()};
    ASSERT_TRUE (host.start (command));
    // Reads until the host closes its output, so a long log cannot fill the pipe and stall it. The
    // wait and the exit code come after.
    const auto log = host.readAllProcessOutput();
    ASSERT_TRUE (host.waitForProcessToFinish (120000));
    ASSERT_EQ (host.getExitCode(), 0u) << log;
    const auto audio = readWav (out);
    ASSERT_GT (audio.getNumSamples(), 48000 * 3);

    // The amplitude envelope in 10 ms windows (ten periods of the sine) after the first second.
    std::vector<double> envelope;
    constexpr int window = 480;
    for (int start = 48000; start + window <= audio.getNumSamples(); start += window)
        envelope.push_back (audio.getRMSLevel (0, start, window));
    const auto [lowest, highest] = std::minmax_element (envelope.begin(), envelope.end());
    // An unmodulated sine would give nearly equal windows, and silence fails too, as 0 is not
    // greater than 0.
    ASSERT_GT (*highest, 2.0 * *lowest) << "the gain is not modulated";
    // Turns windows into seconds: a period of 20 windows is 20 * 480 / 48000 = 0.2 s, or 5 Hz.
    const auto period = dominantPeriod (envelope) * window / 48000.0;
    EXPECT_NEAR (1.0 / period, hz, 0.05 * hz);
}
