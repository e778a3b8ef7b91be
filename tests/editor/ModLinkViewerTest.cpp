/*
 * Exercises the popup that shows and edits modulation links, in its two forms: built for a
 * parameter it lists the modulators linked to it, built for a modulator it lists the parameters
 * that modulator drives. A test fills a LinkEffect with modulators and links, builds a viewer on
 * it, then compares layout, sliders and offered menu entries, or edits through the viewer and
 * reads the links back. Sliders work in percent while links hold a fraction, so 80 on a slider is
 * 0.8 in the link. Steps that finish asynchronously need the message loop pumped before they are
 * checked, and steps that need a real window are skipped without a display.
 */
#include "strip/ModLinkViewer.h"
#include "EditorTestWorld.h"
#include "strip/ModLinking.h"

#include "modulation/MidiMod.h"

#include <cstddef>
#include <cstring>
#include <new>

// Last: it brings the window system's declarations.
#include "ScreenDesk.h"

using namespace editor_test;

TEST (ModLinkViewerPopup, AParameterWithoutLinksShowsTheTitleAndTheAddButtonCentred)
{
    // Locals are destroyed in reverse order, so declaring the style first and the viewer last lets
    // the viewer go while both the effect and the style still exist.
    widgets_test::StyleScope style;
    LinkEffect effect;
    std::unique_ptr<ModLinkViewer> viewer (new ModLinkViewer (&effect, &effect.param (0)));

    // The width of 28 per link plus 58 that holds for three links would give only 58 here, so an
    // empty viewer is wider than that sum.
    EXPECT_EQ (viewer->getWidth(), 80);
    EXPECT_EQ (viewer->getHeight(), 156);
    EXPECT_EQ (viewer->title.getText(), "MODS");
    EXPECT_EQ (viewer->amountSliders.size(), 0);
    // Centred both ways: 26 + 28 + 26 = 80 across and 64 + 28 + 64 = 156 down.
    EXPECT_EQ (viewer->addButton.getBounds(), juce::Rectangle<int> (26, 64, 28, 28));
    EXPECT_TRUE (viewer->addButton.isVisible());
    EXPECT_EQ (viewer->addButton.getTooltip(), "Add\nAdd another mod to this chain");
}

TEST (ModLinkViewerPopup, ParameterFormListsEveryListsLinkedModulatorsWithTheirAmounts)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    auto lfo = effect.addMod (AutoMod::LFO);
    auto empty = effect.addMod (AutoMod::NONE);
    auto meta = effect.addMetaMod();
    auto midi = effect.addMidiMod();
    auto& p = effect.param (1);
    lfo->addLink (&p, 0.25f);
    empty->addLink (&p, 1.0f); // an empty slot is no modulator to list
    // This link to another parameter comes first on purpose: the link to p then sits at index 1,
    // so a slider that assumed index 0 would show and change the wrong amount.
    meta->addLink (&effect.param (0), 1.0f);
    meta->addLink (&p, -0.5f);
    midi->addLink (&p, 1.0f);

    std::unique_ptr<ModLinkViewer> viewer (new ModLinkViewer (&effect, &p));
    // Four modulators link to p, but the empty slot is dropped; the rest come in the order slots,
    // meta, MIDI.
    ASSERT_EQ (viewer->amountSliders.size(), 3);
    EXPECT_EQ (viewer->amountSliders[0]->mod, lfo);
    EXPECT_EQ (viewer->amountSliders[1]->mod, meta);
    EXPECT_EQ (viewer->amountSliders[2]->mod, midi);
    cantrel::test::pumpFor (50);
    EXPECT_NEAR (viewer->amountSliders[1]->getValue(), -50.0, 1.0e-4);

    // 28 × 3 + 58 wide; the sliders in columns, the add button behind them.
    EXPECT_EQ (viewer->getWidth(), 142);
    // The third column starts at 10 + 28 × 2 = 66, and its height is 156 - 34 - 32 = 90.
    EXPECT_EQ (viewer->amountSliders[2]->getBounds(), juce::Rectangle<int> (66, 32, 25, 156 - 34 - 32));
    EXPECT_EQ (viewer->addButton.getX(), 10 + 28 * 3 + 2);

    // Synchronous notification makes the slider's listeners run inside this call, so the link can
    // be read straight after. The count staying at 2 shows that the existing link was changed and
    // none was added.
    viewer->amountSliders[1]->setValue (80.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (meta->getLinks()[1].scalar, 0.8f);
    EXPECT_EQ (meta->getNumLinks(), 2);

    // A slider whose link was removed meanwhile makes a new one, and the count follows.
    lfo->removeLink (0);
    viewer->amountSliders[0]->setValue (30.0, juce::sendNotificationSync);
    ASSERT_EQ (lfo->getNumLinks(), 1);
    EXPECT_FLOAT_EQ (lfo->getLinks()[0].scalar, 0.3f);
    // Removing and re-adding a link must leave the parameter's stored counter equal to a count
    // taken from the link lists themselves.
    EXPECT_EQ (p.getParam()->modLinkCount.load(), countLinkEntries (effect, p.getParam()));
}

TEST (ModLinkViewerPopup, TheAddMenuLeavesOutAudioFollowersForValuesWithoutAudioRateInput)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    auto audio = effect.addMod (AutoMod::AUDIO);
    auto lfo = effect.addMod (AutoMod::LFO);
    effect.addMod (AutoMod::NONE);
    auto meta = effect.addMetaMod();

    std::unique_ptr<ModLinkViewer> plain (new ModLinkViewer (&effect, &effect.param (0)));
    auto offered = plain->getOfferedMods();
    ASSERT_EQ (offered.size(), 2);
    EXPECT_EQ (offered[0], lfo);
    EXPECT_EQ (offered[1], meta);

    // Menu ids count from 1, as a JUCE menu reports 0 when nothing was picked. Id 2 is therefore
    // offered[1], the meta modulator.
    plain->addMenuChosen (2);
    EXPECT_EQ (meta->getNumLinks(), 1);
    EXPECT_EQ (lfo->getNumLinks(), 0);
    EXPECT_EQ (audio->getNumLinks(), 0);

    // Parameter 2 accepts audio followers, so the audio modulator now heads the list and moves the
    // others down: the same id stands for a different modulator in each viewer.
    std::unique_ptr<ModLinkViewer> audioRate (new ModLinkViewer (&effect, &effect.param (2)));
    offered = audioRate->getOfferedMods();
    ASSERT_EQ (offered.size(), 3);
    EXPECT_EQ (offered[0], audio);
}

TEST (ModLinkViewerPopup, ModulatorFormShowsAKnobAndAnAmountPerLinkAndOffersMasterParameters)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    auto audio = effect.addMod (AutoMod::AUDIO);
    audio->addLink (&effect.param (2), 0.5f);
    auto lfo = effect.addMod (AutoMod::LFO);
    lfo->addLink (&effect.param (0), 0.5f);
    lfo->addLink (&effect.param (3), -1.0f);

    std::unique_ptr<ModLinkViewer> viewer (new ModLinkViewer (&effect, lfo));
    ASSERT_EQ (viewer->paramKnobs.size(), 2);
    ASSERT_EQ (viewer->amountSliders.size(), 2);
    EXPECT_EQ (viewer->paramKnobs[1]->getMidiParam(), &effect.param (3));
    EXPECT_EQ (viewer->getHeight(), 132);
    // The knob is 14 wide from x = 52, so it ends at 66, exactly where its amount slider begins.
    // The height, 132 - 10 - 32 = 90, matches the sliders of the parameter form.
    EXPECT_EQ (viewer->paramKnobs[1]->getBounds(), juce::Rectangle<int> (52, 32, 14, 132 - 10 - 32));
    EXPECT_EQ (viewer->amountSliders[1]->getX(), 66);

    viewer->amountSliders[1]->setValue (-40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (lfo->getLinks()[1].scalar, -0.4f);

    EXPECT_EQ (viewer->getOfferedParams().size(), 4);
    std::unique_ptr<ModLinkViewer> audioViewer (new ModLinkViewer (&effect, audio));
    const auto audioOffered = audioViewer->getOfferedParams();
    // An audio follower is offered only the parameter that takes audio-rate input, where the LFO
    // above gets four.
    ASSERT_EQ (audioOffered.size(), 1);
    EXPECT_EQ (audioOffered[0], &effect.param (2));

    // The LFO already has two links, so a count of three proves that the choice added one instead
    // of overwriting.
    viewer->addMenuChosen (2);
    EXPECT_EQ (lfo->getNumLinks(), 3);
}

TEST (ModLinkViewerPopup, AViewerLeftOpenOutlivesItsProcessorAndOffersNothingMore)
{
    widgets_test::StyleScope style;

    // The processor lives in memory of the test's own: once it is gone, that memory is filled with what a reused
    // heap block may hold, so a viewer that still reads its processor fails in any build, not only under a
    // sanitizer (freed in place, the processor's lists read as empty and hide the fault).
    static_assert (alignof (LinkEffect) <= alignof (std::max_align_t));
    // The division rounds down, so one more block covers the remainder: 100 bytes in blocks of 16
    // give 6 + 1 = 7 blocks, or 112 bytes.
    constexpr auto blocks = sizeof (LinkEffect) / sizeof (std::max_align_t) + 1;
    auto memory = std::make_unique<std::max_align_t[]> (blocks);
    // Placement new leaves the array owning only raw storage, so the processor's destructor has to
    // be called by hand. The viewers are declared after the array and so are destroyed before it
    // is freed.
    auto* effect = new (memory.get()) LinkEffect();
    auto lfo = effect->addMod (AutoMod::LFO);
    lfo->addLink (&effect->param (0), 0.5f);

    std::unique_ptr<ModLinkViewer> modForm (new ModLinkViewer (effect, lfo));
    std::unique_ptr<ModLinkViewer> paramForm (new ModLinkViewer (effect, &effect->param (0)));
    ASSERT_EQ (modForm->getOfferedParams().size(), 4);
    ASSERT_EQ (paramForm->getOfferedMods().size(), 1);

    // The host closes the plug-in while both viewers are still up.
    effect->~LinkEffect();
    // The pattern is non-zero, so a pointer or count read from here looks neither null nor empty.
    std::memset (static_cast<void*> (memory.get()), 0xa5, blocks * sizeof (std::max_align_t));

    EXPECT_TRUE (modForm->getOfferedParams().isEmpty());
    EXPECT_TRUE (paramForm->getOfferedMods().isEmpty());
    // triggerClick only posts the click, so the loop must run before the absence of a menu means
    // anything.
    modForm->addButton.triggerClick();
    paramForm->addButton.triggerClick();
    cantrel::test::pumpFor (50);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no add menu opened";
    // The modulator is read after its processor is gone, which relies on the handle from addMod
    // keeping it alive.
    const auto links = lfo->getNumLinks();
    // Id 1 was a valid choice in both viewers before the processor went, so only its absence can
    // stop the link.
    modForm->addMenuChosen (1);
    paramForm->addMenuChosen (1);
    EXPECT_EQ (lfo->getNumLinks(), links) << "nothing was linked";

    // They still draw, with nothing left to edit.
    for (auto* viewer : {modForm.get(), paramForm.get()})
        EXPECT_TRUE (viewer->createComponentSnapshot (viewer->getLocalBounds()).isValid());
}

TEST (ModLinkViewerPopup, TheAmountSliderSpansPlusMinusAHundredPercentAndResetsToZero)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    ModSlider slider (effect.addMod (AutoMod::LFO));
    slider.setBounds (0, 0, 25, 120);

    EXPECT_EQ (slider.getMinimum(), -100.0);
    EXPECT_EQ (slider.getMaximum(), 100.0);
    EXPECT_EQ (slider.getTextFromValue (42.4), "42 %");
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearVertical);

    slider.setValue (60.0);
    slider.mouseDoubleClick (widgets_test::mouseEvent (slider, {12.0f, 20.0f}, {12.0f, 20.0f}, {}, false, 2));
    EXPECT_EQ (slider.getValue(), 0.0);

    slider.setValue (-30.0);
    slider.mouseDown (widgets_test::mouseEvent (slider, {12.0f, 20.0f}, {12.0f, 20.0f},
                                                widgets_test::withButton (juce::ModifierKeys::altModifier)));
    EXPECT_EQ (slider.getValue(), 0.0);

    // A plain press snaps the thumb to the pressed point.
    widgets_test::pressDragRelease (slider, {12.0f, 30.0f}, {12.0f, 30.0f});
    // Measured over the full height, y = 30 of 120 is a quarter of the way down from +100, so 100
    // - 200 × 0.25 = 50. The looser bound of 40 leaves room for the track's margins.
    EXPECT_GT (slider.getValue(), 40.0);
}

TEST (ModLinkViewerPopup, TheViewerFadesOnTheThirtySecondTickOutsideAndDeletesItself)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";

    LinkEffect effect;
    auto lfo = effect.addMod (AutoMod::LFO);
    lfo->addLink (&effect.param (0), 0.5f);
    // A raw pointer, because the viewer deletes itself when its fade ends; the SafePointer turns
    // null at that moment and shows it.
    auto* viewer = new ModLinkViewer (&effect, &effect.param (0));
    juce::Component::SafePointer<ModLinkViewer> safe (viewer);
    ModLinkViewer::openAt (viewer, {300, 300}, false);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return viewer->isShowing(); }, 2000));
    waitForPaintedInterface();
    cantrel::test::saveScreenshot (*viewer, "link-viewer");

    // The ticks count only while the pointer is outside the viewer, so it is parked well away from
    // the window at 300, 300.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition ({1500.0f, 1100.0f});
    const auto bounds = viewer->getScreenBounds();
    for (int tick = 1; tick <= 31; ++tick)
    {
        // Ticks are called by hand with no pumping in between, so the count is exact: 31 leave the
        // viewer open and the next one starts the closing.
        viewer->timerCallback();
        ASSERT_FALSE (viewer->closing) << tick;
    }
    viewer->timerCallback();
    EXPECT_TRUE (viewer->closing);

    cantrel::test::pumpFor (200);
    ASSERT_NE (safe, nullptr);
    // Partway through the fade the viewer still exists and has grown beyond the bounds taken
    // before it began.
    EXPECT_GT (viewer->getWidth(), bounds.getWidth());
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return safe == nullptr; }, 2000));
}

TEST (ModLinkViewerPopup, RefreshWaitsUntilTheViewerIsOnScreen)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    auto lfo = effect.addMod (AutoMod::LFO);
    std::unique_ptr<ModLinkViewer> viewer (new ModLinkViewer (&effect, &effect.param (0)));
    // Linked after the viewer was built, so its slider can only come from a refresh.
    lfo->addLink (&effect.param (0), 0.5f);

    viewer->refreshUI();
    EXPECT_EQ (viewer->amountSliders.size(), 0);

    if (!haveDisplay())
        GTEST_SKIP() << "needs a display to put the viewer on screen";
    ModLinkViewer::openAt (viewer.get(), {300, 300}, false);
    ASSERT_TRUE (waitForPaintedInterface());
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return viewer->isShowing(); }, 2000));
    viewer->refreshUI();
    EXPECT_EQ (viewer->amountSliders.size(), 1);
    // The unique_ptr still owns the viewer, so it is taken off the desktop here and deleted at the
    // end of the scope.
    viewer->removeFromDesktop();
}

TEST (ModLinkViewerPopup, TheAddMenuNamesEachModulatorAsTheStripShowsIt)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    for (const auto kind : {AutoMod::LFO, AutoMod::SEQ, AutoMod::LFO, AutoMod::NONE})
        effect.addMod (kind);
    effect.addMetaMod();
    effect.addMetaMod();
    for (int source = 0; source < MidiMod::numMidiTypes; ++source)
        effect.addMidiMod (source);

    std::unique_ptr<ModLinkViewer> viewer (new ModLinkViewer (&effect, &effect.param (1)));
    const auto menu = viewer->buildAddModMenu();
    juce::StringArray names;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        names.add (it.getItem().text);
    // The LFO number is the slot's position, not a count of LFOs: the second LFO sits in the third
    // slot and reads "LFO 3". The empty slot has no entry.
    EXPECT_EQ (names, juce::StringArray ({"LFO 1", "SEQ", "LFO 3", "Meta 1", "Meta 2", "MIDI Velocity",
                                          "MIDI Aftertouch", "MIDI MPE X", "MIDI MPE Y", "MIDI Note", "MIDI Release"}));
}

TEST (ModLinkViewerPopup, TheViewerShowsTheMouseComingAndGoingAroundItsAddMenuInOneTone)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE (waitForPaintedInterface());
    Desk desk;
    ASSERT_TRUE (desk.isOpen()) << "the display or the server's test extension cannot be reached";

    LinkEffect effect;
    effect.addMod (AutoMod::LFO);
    effect.addMetaMod();
    effect.addMidiMod (0);
    // A SafePointer lets the test notice if the viewer deletes itself while the menu is in use.
    juce::Component::SafePointer<ModLinkViewer> viewer (new ModLinkViewer (&effect, &effect.param (1)));
    ModLinkViewer::openAt (viewer, {600, 400}, true);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return viewer != nullptr && viewer->isShowing(); }, 3000));
    cantrel::test::pumpFor (300);

    // What the screen shows of the viewer against the viewer painted afresh in its present state.
    auto staleAgainstFresh = [&]
    {
        cantrel::test::pumpFor (300);
        const auto area = viewer->getScreenBounds();
        const auto shown = desk.read (area);
        // The screen must be read before this repaint, which would otherwise wipe out the stale
        // pixels being looked for.
        viewer->repaint();
        cantrel::test::pumpFor (300);
        const auto fresh = desk.read (area);
        // A failed or mismatched read returns -1, so it cannot pass for zero differing pixels.
        if (shown.size() != fresh.size() || shown.empty())
            return -1;
        int n = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            if (far (shown[i], fresh[i]))
                ++n;
        return n;
    };
    const juce::Point<int> away{10, 1190};

    desk.moveTo (viewer->getScreenBounds().getTopLeft() + juce::Point<int> (viewer->getWidth() / 2, 6));
    EXPECT_EQ (staleAgainstFresh(), 0) << "with the pointer come over it";

    desk.moveTo (viewer->addButton.getScreenBounds().getCentre());
    desk.click (Button1);
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 3000))
        << "the add menu did not open";
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menu, nullptr);
    cantrel::test::pumpFor (200);
    desk.moveTo (menu->getScreenBounds().getTopLeft() + juce::Point<int> (menu->getWidth() / 2, 12));
    desk.click (Button1);
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 3000));
    // The viewer has to survive the menu closing, since the later steps read its bounds.
    ASSERT_NE (viewer, nullptr);

    desk.moveTo (away);
    EXPECT_EQ (staleAgainstFresh(), 0) << "with the pointer gone after the menu";
    desk.moveTo (viewer->getScreenBounds().getTopLeft() + juce::Point<int> (viewer->getWidth() / 2, 6));
    EXPECT_EQ (staleAgainstFresh(), 0) << "with the pointer back";
    desk.moveTo (away);
    EXPECT_EQ (staleAgainstFresh(), 0) << "with the pointer gone again";

    // The SafePointer owns nothing, so the viewer is deleted by hand while the effect it shows
    // still exists.
    delete viewer.getComponent();
    cantrel::test::pumpFor (100);
}
