/*
 * Turns one store record into a laid-out card and handles buying from it. A record added to the
 * holder tree is sorted into clipRecord or packRecord, and missing details are requested through
 * the card's client. Replies come back through changeListenerCallback, which either puts a fuller
 * clip record into the holder, running the same path again, or stores the pack directly. Each
 * change ends in layOut() and repaint(), which run the same walk over the sections, first to place
 * children and then to draw. Clip purchases go through the client, while pack purchases go through
 * the shared purchases object and report back through purchaseChanged.
 */
#include "libraryview/LibraryRow.h"

#include "libraryview/ValueTreeTable.h"
#include "shared/MySharedData.h"
#include "ui/StyleSheet.h"

namespace
{
juce::Font plainFont (float height) { return juce::Font (juce::FontOptions (height)); }
juce::Font italicFont (float height) { return plainFont (height).italicised(); }

// The URL is compared without its query parameters, so a request still matches its endpoint
// whatever arguments were sent with it.
bool isEndpoint (const API_Adaptor::Response& response, const char* path)
{
    return response.url.toString (false).endsWith (path);
}

// Used when a record carries no price, so the balance check in buttonClicked refuses the purchase
// unless the balance reaches this figure.
constexpr double unknownPrice = 10000000.0;
const char* const notEnoughCash = "Not Enough Cash in your Account";
} // namespace

AudioInfoBox::AudioInfoBox (juce::ValueTree holderTree)
{
    sharedData->getPurchases().addListener (this);
    clipButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    clipButton.addListener (this);
    clipButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::darkblue.withMultipliedBrightness (0.7f));
    clipButton.setColour (juce::TextButton::textColourOnId, juce::Colours::lightblue);
    clipButton.setColour (juce::TextButton::textColourOffId, juce::Colours::lightblue);
    // Added hidden; walk() makes it visible once a clip record with a price is laid out.
    addChildComponent (clipButton);

    const auto packText = juce::Colours::purple.withSaturation (0.3f).withBrightness (0.9f);
    packButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    packButton.addListener (this);
    packButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::indigo.withMultipliedBrightness (0.6f));
    packButton.setColour (juce::TextButton::textColourOnId, packText);
    packButton.setColour (juce::TextButton::textColourOffId, packText);
    addChildComponent (packButton);

    const auto viewText = juce::Colours::gold.withSaturation (0.3f).withBrightness (0.9f);
    viewButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    viewButton.setColour (juce::TextButton::buttonOnColourId,
                          juce::Colours::darkorange.withMultipliedBrightness (0.4f));
    viewButton.setColour (juce::TextButton::textColourOnId, viewText);
    viewButton.setColour (juce::TextButton::textColourOffId, viewText);
    // No listener is attached here and buttonClicked ignores this button, so an owner that wants
    // its clicks registers through getViewButton().
    addAndMakeVisible (viewButton);

    // A ValueTree is a handle to shared data, so this refers to the owner's tree and not to a
    // copy. Children already in it are not read here: the card reacts to a record added after
    // construction.
    holder = holderTree;

    thumbnailBox = std::make_unique<ImageBox>();
    addChildComponent (*thumbnailBox);
    artworkBox = std::make_unique<ImageBox>();
    addAndMakeVisible (*artworkBox);

    setOpaque (true);
    // ValueTree listeners belong to the handle they were added to, so registration has to be on
    // the member, which lives as long as the card, and not on the parameter.
    holder.addListener (this);
    client.addChangeListener (this);
}

// Undoes the three registrations made in the constructor. The shared purchases and the holder's
// data can outlive the card and would otherwise call a destroyed listener.
AudioInfoBox::~AudioInfoBox()
{
    sharedData->getPurchases().removeListener (this);
    client.removeChangeListener (this);
    holder.removeListener (this);
}

//==============================================================================
juce::String AudioInfoBox::formatFact (const juce::String& key, const juce::String& value)
{
    if (key == "price")
    {
        if (value == "0" || value == "$0.00")
            return "Free";
        // Stripping everything but digits, point and minus lets a value arrive with or without a
        // currency sign: "$4.5" becomes 4.5 and is shown as "$4.50".
        return "$" + juce::String (value.retainCharacters ("0123456789.-").getDoubleValue(), 2);
    }

    // Lengths read as the store tables show them.
    if (key == "length")
        return CellComponent::formatDuration (value.getIntValue());

    return value;
}

juce::var AudioInfoBox::getBalance()
{
    // Purchase replies update the user data's own "balance"; the older "Tamberlane" child is the fallback.
    auto userData = sharedData->getUserData();
    if (userData.hasProperty ("balance"))
        return userData["balance"];

    // This lookup adds an empty child to the user data when there is none, so reading the balance
    // can modify that tree. Without a balance in either place the result is a void var, which
    // buttonClicked treats as a refusal.
    const auto store = userData.getOrCreateChildWithName ("Tamberlane", nullptr);
    return store.hasProperty ("balance") ? store["balance"] : juce::var();
}

//==============================================================================
void AudioInfoBox::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    // The records must be chosen before layOut(), since both the layout and the drawing read
    // clipRecord and packRecord rather than the holder.
    selectRecord();
    layOut();
    repaint();
}

// Looks at the holder's first child only. A "pack_name" makes it a pack and clears the clip;
// otherwise an "audio_file" makes it a clip. A record with neither leaves the card as it was.
void AudioInfoBox::selectRecord()
{
    const auto first = holder.getChild (0);
    if (first.hasProperty ("pack_name"))
    {
        packRecord = first;
        clipRecord = {};
    }
    else if (first.hasProperty ("audio_file"))
    {
        const int id = first.getProperty ("id", -1);

        // A fresher record of the same clip keeps the pack already shown.
        if (!clipRecord.isValid() || (int) clipRecord.getProperty ("id", -1) != id)
        {
            packRecord = {};
            askedPack = {};
        }
        clipRecord = first;

        // A reply replaces the holder's child, which leads back here. Remembering the id keeps
        // that from sending the same request again. As askedClipId starts at -1, a clip without an
        // id sends no request on a new card.
        if (id != askedClipId)
        {
            askedClipId = id;
            client.getClipInfo (id, false, false);
        }
        requestPackOf (first);
    }
}

void AudioInfoBox::requestPackOf (const juce::ValueTree& clip)
{
    // The clip's own pack: by its pack id, else by its pack's name; each asked once.
    const int packId = clip.getProperty ("pack_id", -1);
    // The key is the text of a positive pack id, else the name: a pack_id of 42 gives "42", while
    // a missing one with the pack "Drums" gives "Drums".
    const auto packName = clip["pack"].toString();
    const auto key = packId > 0 ? juce::String (packId) : packName;
    if (key.isEmpty() || key == askedPack)
        return;

    // The pack on show already answers the request if it matches by id, or by name when the clip
    // has no positive pack id.
    if (packRecord.isValid()
        && ((packId > 0 && (int) packRecord.getProperty ("id", -1) == packId)
            || (packId <= 0 && packRecord["pack_name"].toString() == packName)))
        return;

    askedPack = key;
    if (packId > 0)
        client.getAudioPackInfo (packId);
    else
        client.getAudioPackInfo (packName);
}

void AudioInfoBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &client)
        return;

    // Trimming comes before the list is read, so the loop below sees only what is left.
    if (client.getResponses().size() >= 10)
        client.removeOldResponses();

    // A copy of the list, because handling a reply can send a new request through the same client
    // while the loop is running.
    const auto replies = client.getResponses();
    // Change messages can be merged into one callback, so the whole list is walked, and a stored
    // reply may be seen several times. Going from the last index down, the pack reply with the
    // lowest index is the one that stays in packRecord.
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        if (isEndpoint (reply, "clip/get_audio_info/"))
            handleClipReply (reply.tree);
        else if (isEndpoint (reply, "clip/get_pack_info/"))
        {
            // A pack reply without a usable id is passed over, which leaves the current pack in
            // place.
            if ((int) reply.tree.getProperty ("id", -1) == -1)
                continue;
            packRecord = reply.tree.createCopy();
            layOut();
            repaint();
        }
    }
}

void AudioInfoBox::handleClipReply (const juce::ValueTree& reply)
{
    // Nothing can be matched when the holder is empty or the reply has neither children nor an id.
    if (holder.getNumChildren() == 0 || (reply.getNumChildren() == 0 && !reply.hasProperty ("id")))
        return;

    // Only the record of the clip on show counts: a stored reply about another clip is stale.
    auto record = holder.getChild (0);
    if (!record.hasProperty ("id") || reply.getProperty ("id") != record.getProperty ("id"))
        return;

    requestPackOf (reply);

    // A fresher record of the same clip (after a purchase, say) replaces the one on show.
    auto fresh = reply.createCopy();
    // selectRecord recognises a clip by "audio_file", so a reply lacking it takes the value from
    // the old record; otherwise the new record would be ignored.
    if (!fresh.hasProperty ("audio_file"))
        fresh.setProperty ("audio_file", record["audio_file"], nullptr);
    // Stored replies are handled again on later callbacks. Without this comparison each pass would
    // replace the record with an equal one and lay the card out again.
    if (!fresh.isEquivalentTo (record))
    {
        // The old record goes first so that the new one becomes child 0, the one selectRecord
        // reads. Appending it triggers valueTreeChildAdded, which refreshes the card.
        holder.removeAllChildren (nullptr);
        holder.appendChild (fresh, nullptr);
    }
}

//==============================================================================
void AudioInfoBox::buttonClicked (juce::Button* button)
{
    if (button != &clipButton && button != &packButton)
        return;

    const auto balance = getBalance();
    if (balance.isVoid())
    {
        API_Adaptor::displayMessage (notEnoughCash);
        return;
    }

    const auto first = holder.getChild (0);
    // The pack's own price counts only for the pack button and only if the pack has one; in other
    // cases the price comes from the holder's record.
    const auto& priced = button == &packButton && packRecord.hasProperty ("price") ? packRecord : first;
    const auto price = priced.hasProperty ("price") ? priced["price"].toString().getDoubleValue() : unknownPrice;
    // A price equal to the balance passes. With a balance of 5, a price of 5 goes through and 7.5
    // is refused, as is a record without a price.
    if (price > balance.toString().getDoubleValue())
    {
        API_Adaptor::displayMessage (notEnoughCash);
        return;
    }

    if (button == &clipButton)
    {
        const int id = first.getProperty ("id", -1);
        client.purchaseAudioClip (id);
        // Calls the client directly because selectRecord would not ask for this id a second time.
        // If the new record carries a "download_link", the next layout shows the clip as owned.
        client.getClipInfo (id, false, false);
        return;
    }

    int id = -1;
    if (packRecord.isValid())
        id = packRecord.getProperty ("id", -1);
    else if (first.hasProperty ("id"))
        id = first["id"];
    if (id == -1)
        return;

    // The pack is bought on a thread of its own; its record is asked again once the store has answered.
    if (sharedData->getPurchases().start (StorePurchases::Kind::audioPack, id))
        packsBeingBought.insert (id);
    layOut();
    repaint();
}

bool AudioInfoBox::isBuyingPack (int packId) const
{
    return sharedData->getPurchases().isBuying (StorePurchases::Kind::audioPack, packId);
}

// Reacts only to packs bought from this card. The outcome flag is unused: the pack's record is
// requested again however the purchase ended.
void AudioInfoBox::purchaseChanged (StorePurchases::Kind kind, int itemId, bool)
{
    if (kind != StorePurchases::Kind::audioPack || packsBeingBought.count (itemId) == 0)
        return;
    if (!isBuyingPack (itemId))
    {
        packsBeingBought.erase (itemId);
        // Goes past the askedPack check, which would hold back a repeated request. The reply
        // arrives through changeListenerCallback.
        client.getAudioPackInfo (itemId);
    }
    layOut();
    repaint();
}

//==============================================================================
void AudioInfoBox::resized() { layOut(); }

void AudioInfoBox::layOut() { walk (nullptr); }

void AudioInfoBox::paint (juce::Graphics& g) { walk (&g); }

// Returns the y below the last row, whether or not it draws. Each fact with text takes 18 pixels,
// so starting at 60 with two such facts gives 96.
int AudioInfoBox::drawFacts (juce::Graphics* g, const juce::ValueTree& record, std::initializer_list<const char*> keys,
                             int y)
{
    const auto w = getWidth();
    const auto half = w / 2;
    for (const auto* key : keys)
    {
        if (!record.hasProperty (key))
            continue;

        if (g != nullptr)
        {
            g->setColour (findColour (StyleColourIds::tone2));
            g->fillRect (4, y, half - 6, 16);
            g->fillRect (half, y, half - 4, 16);
        }

        const auto text = record[key].toString();
        // An empty value does not advance y, so the next fact uses the same row.
        if (text.isEmpty())
            continue;

        if (g != nullptr)
        {
            g->setColour (findColour (StyleColourIds::text));
            g->setFont (italicFont (14.0f));
            g->drawText (key, 8, y, half - 12, 16, juce::Justification::centredLeft, true);
            g->setFont (plainFont (14.0f));
            g->drawText (formatFact (key, text), half + 8, y, half - 12, 16, juce::Justification::centredLeft, true);
        }
        y += 18;
    }
    return y;
}

// Each change to y has to stay outside the checks on g. If one pass skipped a step, the children
// would no longer line up with the drawn sections.
void AudioInfoBox::walk (juce::Graphics* g)
{
    const auto w = getWidth(), h = getHeight();
    const auto fw = (float) w, fh = (float) h;
    const auto colour = [this] (int id) { return findColour (id); };

    if (g != nullptr)
    {
        g->setColour (colour (StyleColourIds::tone1));
        // The clamp keeps the size from going negative while the card is narrower or lower than
        // two pixels.
        g->fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, fw - 2.0f), juce::jmax (0.0f, fh - 2.0f), 4.0f);

        juce::ColourGradient border (
            colour (StyleColourIds::tone1).withMultipliedBrightness (1.35f), 0.2f * fw, 0.2f * fh,
            colour (StyleColourIds::tone1).withMultipliedBrightness (0.75f).withRotatedHue (fw / 15000.0f), 0.9f * fw,
            0.9f * fh, true);
        g->setGradientFill (border);
        g->drawRoundedRectangle (1.5f, 1.5f, fw - 3.0f, fh - 3.0f, 4.0f, 1.5f);
        // Swapping the gradient's ends reverses its shading for the second, outer stroke, so the
        // two outlines contrast.
        std::swap (border.point1, border.point2);
        g->setGradientFill (border);
        g->drawRoundedRectangle (0.75f, 0.75f, fw - 1.5f, fh - 1.5f, 4.0f, 1.5f);
    }

    juce::Rectangle<int> thumbnailBounds, artworkBounds;
    // Start of the pack section when there is no clip; the clip section sets its own y.
    int y = 19;

    const auto sectionHeading = [&] (const char* text, int top)
    {
        if (g == nullptr)
            return;
        g->setColour (colour (StyleColourIds::tone2));
        g->setFont (italicFont (12.0f));
        g->drawText (text, 2, top, w - 8, 16, juce::Justification::centredLeft, true);
    };
    const auto sectionLines = [&] (int top)
    {
        if (g == nullptr)
            return;
        g->setGradientFill (juce::ColourGradient (colour (StyleColourIds::tone2), 0.0f, (float) top,
                                                  colour (StyleColourIds::background), fw, (float) top, true));
        g->drawHorizontalLine (top, 2.0f, fw - 4.0f);
        g->drawVerticalLine (2, (float) top, (float) (top + w));
    };

    if (clipRecord.isValid())
    {
        sectionHeading ("Clip", 4);
        sectionLines (18);

        if (g != nullptr)
        {
            g->setColour (colour (StyleColourIds::text));
            g->setFont (plainFont (16.0f));
            g->drawText (clipRecord["title"].toString(), 4, 22, w - 8, 16, juce::Justification::centred, true);
        }

        y = 40;
        if (clipRecord.hasProperty ("artist"))
        {
            if (g != nullptr)
            {
                g->setFont (plainFont (14.0f));
                g->drawText ("by " + clipRecord["artist"].toString(), 4, 40, w - 8, 14, juce::Justification::centred,
                             true);
            }
            y = 60;
        }

        if (clipRecord.hasProperty ("description"))
        {
            const auto description = clipRecord["description"].toString();
            if (description.isNotEmpty())
            {
                if (g != nullptr)
                {
                    g->setColour (colour (StyleColourIds::text).withMultipliedBrightness (0.8f));
                    g->setFont (plainFont (14.0f));
                    g->drawFittedText (description, 4, y, w - 8, 25, juce::Justification::centredLeft, 3);
                }
                // The band is 25 pixels however long the text is, as drawFittedText squeezes up to
                // three lines into it. An empty description takes no space.
                y += 25;
            }
        }

        if (clipRecord.hasProperty ("thumb_link"))
        {
            // Handed over in the layout pass only, so painting leaves the child component alone.
            if (g == nullptr)
                thumbnailBox->setImageURL (clipRecord["thumb_link"].toString());
            thumbnailBounds = {8, y, w - 16, 30};
            y = thumbnailBounds.getBottom() + 2;
        }

        y = drawFacts (g, clipRecord, {"bpm", "length", "key", "price", "loops", "samples"}, y);

        if (g == nullptr)
        {
            clipButton.setBounds (4, y, w - 8, 25);
            // Without a price the button's text and visibility stay as they were, though its space
            // is still reserved.
            if (clipRecord.hasProperty ("price"))
            {
                // A "download_link" is taken as the sign of ownership, so the button can no longer
                // start a purchase.
                if (clipRecord.hasProperty ("download_link"))
                {
                    clipButton.setButtonText ("Owned");
                    clipButton.setEnabled (false);
                }
                else
                {
                    // A price of "2.50" reads "Buy Clip" and "0" reads "Get Clip".
                    const auto priced = clipRecord["price"].toString().getDoubleValue() > 0.0;
                    clipButton.setButtonText (priced ? "Buy Clip" : "Get Clip");
                    clipButton.setEnabled (true);
                }
                clipButton.setVisible (true);
            }
        }
        // The pack section starts below the clip button rather than over its lower part.
        y += 25 + 4;
    }
    else if (g == nullptr)
        clipButton.setVisible (false);

    if (packRecord.isValid())
    {
        sectionHeading ("Pack", y);
        y += 14;
        sectionLines (y);

        y += 4;
        if (g != nullptr)
        {
            g->setColour (colour (StyleColourIds::text));
            g->setFont (plainFont (16.0f));
            g->drawText (packRecord["pack_name"].toString(), 4, y, w - 8, 16, juce::Justification::centred, true);
        }
        y += 18;

        auto picture = packRecord["artwork_link"].toString();
        if (picture.isEmpty())
            picture = packRecord["producer_image"].toString();
        // Set even when the link is empty, so a previous pack's picture link does not stay in the
        // box.
        if (g == nullptr)
            artworkBox->setImageURL (picture);
        if (picture.isNotEmpty())
        {
            // The artwork is a centred square two thirds of the card's width: at 300 wide it is
            // 200 by 200 with its left edge at 50.
            const auto s = 2 * w / 3;
            artworkBounds = {(w - s) / 2, y, s, s};
            y = artworkBounds.getBottom() + 2;
        }

        y = drawFacts (g, packRecord, {"price", "loops", "samples"}, y);

        if (g == nullptr)
        {
            packButton.setBounds (4, y, w - 8, 25);
            packButton.setVisible (true);
            // While the pack is at the store the button says so and takes no second press.
            bool buying = false;
            // Any tracked pack still at the store counts, even if the card has since moved on to
            // another one.
            for (const auto packId : packsBeingBought)
                buying = buying || isBuyingPack (packId);
            packButton.setEnabled (!buying);
            // Without a clip price the label normally stays as it is, so the last branch has to
            // take "Buying..." back once the purchase is over.
            if (buying)
                packButton.setButtonText ("Buying...");
            else if (clipRecord.hasProperty ("price"))
                packButton.setButtonText (clipRecord["price"].toString().getDoubleValue() > 0.0 ? "Buy Pack"
                                                                                                : "Get Pack");
            else if (packButton.getButtonText() == "Buying...")
                packButton.setButtonText ("Buy Pack");
            // Placed from the pack button's bottom edge, so that button's bounds must be set
            // first.
            viewButton.setBounds (4, packButton.getBottom(), w - 8, 25);
            viewButton.setVisible (true);
        }
    }
    else if (g == nullptr)
    {
        packButton.setVisible (false);
        viewButton.setVisible (false);
    }

    if (g == nullptr)
    {
        // The thumbnail shows whenever the clip has one; its band is reserved for it anyway.
        thumbnailBox->setBounds (thumbnailBounds);
        thumbnailBox->setVisible (!thumbnailBounds.isEmpty());
        // The artwork box is not hidden when there is no picture; its bounds are then empty, so it
        // takes up no area.
        artworkBox->setBounds (artworkBounds);
    }
}
