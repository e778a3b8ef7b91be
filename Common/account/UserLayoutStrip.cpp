/*
 * Switches between a signed-in and a signed-out look, asking the shared data each time rather than
 * keeping a state of its own. resized makes the switch: it shows or hides the children and sets
 * the text of stripButton, which buttonClicked reads to choose between signing out and opening the
 * account window. paint draws the name and balance into the space that resized left between
 * picture and buttons. A change of the user data posts a new layout and repaint, so resized has to
 * run after a sign-in or sign-out.
 */
#include "account/UserLayoutStrip.h"

#include "account/AccountPanelSupport.h"
#include "account/AccountWindowLauncher.h"
#include "online/AccountLinks.h"
#include "online/WebApiSettings.h"

UserLayoutStrip::UserLayoutStrip()
{
    addAndMakeVisible (userImage);
    addAndMakeVisible (stripButton);
    stripButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    stripButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::teal);
    stripButton.addListener (this);

    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        auto plus = std::unique_ptr<juce::Drawable> (sheet->plusIcon.createCopy());
        plus->replaceColour (juce::Colours::black, juce::Colours::greenyellow);
        // replaceColour changes only what is exactly black; a plain path gets the new fill
        // whatever colour it had.
        if (auto* path = dynamic_cast<juce::DrawablePath*> (plus.get()))
            path->setFill (juce::Colours::greenyellow);
        // The button makes its own copies of the images, so plus may be destroyed at the end of
        // this block.
        addCashButton.setImages (plus.get(), nullptr, nullptr, nullptr, plus.get());
    }
    addCashButton.setTooltip ("Add Cash");
    addCashButton.setButtonText ("Add Cash");
    // Kept on so that the button draws the "on" background colour set below and the last image
    // given above.
    addCashButton.setToggleState (true, juce::dontSendNotification);
    addCashButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::green.withAlpha (0.5f));
    addCashButton.addListener (this);
    addAndMakeVisible (addCashButton);

    // Listeners belong to this ValueTree object, not to the data it shares, so the handle is a
    // member and lives as long as the strip listens.
    userData = sharedData->getUserData();
    userData.addListener (this);
    setSize (300, 200);
}

UserLayoutStrip::~UserLayoutStrip() { userData.removeListener (this); }

void UserLayoutStrip::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (sharedData->is_Logged_In())
    {
        userImage.setVisible (true);
        userImage.setBounds (4, 4, h - 8, h - 8);
        stripButton.setButtonText ("X");
        // Two square buttons share the right edge. At 300 by 40, s is 16: the log-out button
        // covers y 4 to 20 at x 280, and the cash button starts at y 21.
        const auto s = (float) (h - 8) * 0.5f;
        const auto d = (int) s;
        stripButton.setBounds ((int) ((float) w - 4.0f - s), 4, d, d);
        addCashButton.setVisible (true);
        addCashButton.setBounds ((int) ((float) w - 4.0f - s), (int) ((float) h / 2.0f + 1.0f), d, d);
        userImage.repaint();
    }
    else
    {
        const auto email = sharedData->getEmail();
        stripButton.setButtonText (email.isNotEmpty() && email != MySharedData::unregisteredEmail ? "Login"
                                                                                                  : "Sign Up");
        stripButton.setBounds (getLocalBounds().withSizeKeepingCentre (100, 20));
        userImage.setVisible (false);
        addCashButton.setVisible (false);
    }
}

void UserLayoutStrip::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w <= 99 || h <= 29 || !sharedData->is_Logged_In())
        return;

    const auto name = sharedData->getUserName();
    const auto balance = "$" + juce::String ((int) sharedData->getUserBalance());
    const auto x0 = (float) userImage.getRight() + 2.0f;
    // Width left between picture and buttons. At 300 by 40 it is 300 - 8 - 32 - 16 = 244: the
    // captions take a third from x 38, and the value boxes run from about 120.5 to 277.6, just
    // short of the buttons at 280.
    const auto l = (float) (w - 8 - userImage.getWidth() - stripButton.getWidth());
    // Picture and buttons grow with the height, so a tall, narrow strip leaves nothing: 100 by 100
    // gives 100 - 8 - 92 - 46 = -46.
    if (l < 5.0f)
        return;

    const auto m = (float) (h - 8) * 0.5f;
    const auto t = 0.33f * l;
    const auto tone = findColour (StyleColourIds::tone2);
    const auto c = tone.withMultipliedBrightness (0.55f);
    const auto text = findColour (StyleColourIds::text);

    g.setColour (c);
    g.fillRect (x0, 4.0f, t, m - 1.0f);
    g.fillRect (x0, m + 5.0f, t, m - 1.0f);
    g.setColour (text.withMultipliedBrightness (0.7f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("user ", juce::Rectangle<float> (x0 + 4.0f, 8.0f, l - 8.0f, m - 8.0f),
                juce::Justification::centredLeft);
    g.drawText ("balance", juce::Rectangle<float> (x0 + 4.0f, m + 9.0f, l - 8.0f, m - 8.0f),
                juce::Justification::centredLeft);

    const auto x1 = x0 + t + 2.0f, v = 0.66f * l;
    g.setColour (c);
    g.fillRect (x1, 4.0f, v - 4.0f, m - 1.0f);
    g.fillRect (x1, m + 5.0f, v - 4.0f, m - 1.0f);
    g.setFont (juce::Font (14.0f));
    g.setColour (text.interpolatedWith (juce::Colours::gold, 0.2f));
    g.drawText (name, juce::Rectangle<float> (x1 + 4.0f, 4.0f, v - 12.0f, m), juce::Justification::centredRight);
    g.setColour (text.interpolatedWith (juce::Colours::gold, 0.4f));
    g.drawText (balance, juce::Rectangle<float> (x1 + 4.0f, m + 5.0f, v - 12.0f, m), juce::Justification::centredRight);
}

void UserLayoutStrip::buttonClicked (juce::Button* button)
{
    if (button == &stripButton)
    {
        if (stripButton.getButtonText() == "X")
        {
            // The callback holds only a weak reference, so nothing is touched if the strip is
            // deleted before it runs.
            AccountPanels::signOut (*sharedData,
                                    [weakThis = juce::WeakReference<UserLayoutStrip> (this)]
                                    {
                                        if (auto* self = weakThis.get())
                                        {
                                            self->resized();
                                            self->repaint();
                                        }
                                    });
        }
        else
        {
            AccountWindowLauncher::openFrom (*this);
        }
    }
    else if (button == &addCashButton)
    {
        AccountLinks::openInBrowser (juce::URL (WebApiSettings::apiRoot() + "customer/view"));
    }
}

void UserLayoutStrip::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // The user data may change on a web client's thread: the views follow on the message thread.
    juce::MessageManager::callAsync (
        [weakThis = juce::WeakReference<UserLayoutStrip> (this)]
        {
            if (auto* self = weakThis.get())
            {
                if (self->sharedData->is_Logged_In())
                    self->userImage.setUserToDisplay (self->sharedData->getUserId());
                // Called directly because the size has not changed, so JUCE would not call it by
                // itself.
                self->resized();
                self->repaint();
            }
        });
}
