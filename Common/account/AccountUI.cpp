/*
 * Builds the three sections once, keeps them alive together and shows one at a time in a scrolling
 * view. A click sets the selector's selectedSection and sends a change message; the listener
 * callback then runs resized(), which puts the chosen section into the viewport, places it and
 * makes it visible. The profile's change messages take the same path. The index alone links row
 * names and sections, so both lists must keep the same order.
 */
#include "account/AccountUI.h"

#include "account/AccountPanelSupport.h"
#include "account/NewsList.h"
#include "account/UpdatePanel.h"
#include "account/UserProfileLayout.h"
#include "processor/InternalPlugin.h"

const juce::StringArray& AccountUI::SectionSelector::rowNames()
{
    static const juce::StringArray names{"MY ACCOUNT", "NEWS", "GET UPDATES"};
    return names;
}

void AccountUI::SectionSelector::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto r = getHeight() / 3;
    g.setFont (juce::Font (17.0f));
    for (int i = 0; i < 3; ++i)
    {
        if (i == selectedSection)
        {
            g.setColour (findColour (StyleColourIds::tone2).withAlpha (0.5f));
            g.fillRect (4, i * r, w, r);
            g.setColour (findColour (StyleColourIds::accent));
            g.drawLine (4.0f, (float) (i * r), 4.0f, (float) (i * r + r), 10.0f);
        }
        // The chosen section shows by its ground and bar; its name keeps the text colour, which reads on both.
        g.setColour (findColour (StyleColourIds::text));
        g.drawText (rowNames()[i], 24, i * r, w, r, juce::Justification::centredLeft, true);
    }
}

void AccountUI::SectionSelector::selectAt (int y)
{
    const auto r = getHeight() / 3;
    // A height under 3 makes r zero, so the division has to come last. With a height of 352, r is
    // 117 and the rows end at 351: a click at 351 gives 3 and is ignored.
    if (r <= 0 || y < 0 || y / r > 2)
        return;
    selectedSection = y / r;
    repaint();
    sendChangeMessage();
}

void AccountUI::SectionSelector::mouseDown (const juce::MouseEvent& e) { selectAt (e.getPosition().y); }

//==============================================================================
AccountUI::AccountUI (InternalPlugin* p)
    : processor (p)
{
    addAndMakeVisible (sectionSelector);

    // The sections must exist before setSize below, whose resized() indexes them. The destructor
    // looks for the profile at index 0.
    auto* profile = new UserProfileLayout (processor != nullptr ? processor->getName() : juce::String());
    sections.add (profile);
    sections.add (new NewsList());
    sections.add (new UpdatePanel (sharedData->getUserData()));
    profile->addChangeListener (this);

    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    sectionSelector.addChangeListener (this);
    setSize (640, 422);
    refreshUI();
}

AccountUI::~AccountUI()
{
    sectionSelector.removeChangeListener (this);
    if (auto* profile = dynamic_cast<UserProfileLayout*> (sections[0]))
        profile->removeChangeListener (this);
    // The viewport does not own the section it shows, so it lets go before the array deletes it.
    viewport.setViewedComponent (nullptr, false);
    sections.clear();
}

void AccountUI::refreshUI()
{
    if (AccountPanels::isReady (*this, *sharedData))
        resized();
}

void AccountUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    sectionSelector.setBounds (20, 50, 200, h - 70);
    viewport.setBounds (250, 40, w - 260, h - 50);

    auto* section = sections[sectionSelector.selectedSection];
    if (section != nullptr)
    {
        if (viewport.getViewedComponent() != section)
            viewport.setViewedComponent (section, false);

        const auto vw = viewport.getWidth(), vh = viewport.getHeight();
        // A section with no size yet fills the view; one with a size of its own keeps its height.
        if (section->getWidth() == 0 || section->getHeight() == 0)
        {
            section->setBounds (0, 0, vw, vh);
        }
        else
        {
            // The view scrolls only vertically, so the right part of a wider section (the update panel's
            // buttons) would be out of reach: such a section takes the view's width.
            const auto room = vw - viewport.getScrollBarThickness();
            if (section->getWidth() > vw)
                section->setSize (room, section->getHeight());
            // A view 380 wide puts a section 300 wide at x 40. Setting y to 0 for a section taller
            // than the view also takes the scroll back to its top.
            const auto x = section->getWidth() < room ? (vw - section->getWidth()) / 2 : 0;
            const auto y = section->getHeight() < vh ? (vh - section->getHeight()) / 2 : 0;
            section->setTopLeftPosition (x, y);
        }
    }

    for (auto* s : sections)
        s->setVisible (s == section);
}

void AccountUI::paint (juce::Graphics& g) { g.fillAll (findColour (StyleColourIds::background)); }

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
    repaint();
    sectionSelector.repaint();
}
