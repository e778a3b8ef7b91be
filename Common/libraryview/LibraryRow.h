#pragma once

// The card of one store item of the audio marketplace: a clip (with its pack, once the web API has named it)
// or a pack. It shows the title, artist, description, a table of facts and the pack's artwork, and buttons to
// buy the clip or the pack with the user's store balance. An owner gives it a holder tree and adds the record
// as the holder's child; the card's own web client fetches the clip's full record and its pack's record.
//
// The card lays itself out when its record or its size changes; painting only draws. One walk over the
// sections serves both, so the drawing and the children's places always agree.

#include "online/API_Adaptor.h"
#include "online/StorePurchases.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ImageBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

class AudioInfoBox : public juce::Component,
                     public juce::Button::Listener,
                     public juce::ValueTree::Listener,
                     public juce::ChangeListener,
                     private StorePurchases::Listener
{
public:
    explicit AudioInfoBox (juce::ValueTree holderTree);
    ~AudioInfoBox() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** A fact's value as the card shows it: prices in dollars ("Free" for nothing), lengths as m:ss or h:mm:ss. */
    static juce::String formatFact (const juce::String& key, const juce::String& value);

    /** The user's store balance: the user data's "balance", else its "Tamberlane" child's; void when unknown. */
    juce::var getBalance();

    juce::ValueTree getClipRecord() const { return clipRecord; }
    juce::ValueTree getPackRecord() const { return packRecord; }
    ImageBox& getThumbnailBox() noexcept { return *thumbnailBox; }
    ImageBox& getArtworkBox() noexcept { return *artworkBox; }
    juce::TextButton& getClipButton() noexcept { return clipButton; }
    juce::TextButton& getPackButton() noexcept { return packButton; }
    juce::TextButton& getViewButton() noexcept { return viewButton; }
    API_Adaptor& getClient() noexcept { return client; }

    /** Whether a purchase of the pack is under way; message thread. */
    bool isBuyingPack (int packId) const;

private:
    /** Walks the sections top to bottom: with a graphics context it draws, without one it places the children. */
    void walk (juce::Graphics* g);
    void layOut();
    void selectRecord();
    void requestPackOf (const juce::ValueTree& clip);
    void handleClipReply (const juce::ValueTree& reply);
    void purchaseChanged (StorePurchases::Kind kind, int itemId, bool bought) override;
    int drawFacts (juce::Graphics* g, const juce::ValueTree& record, std::initializer_list<const char*> keys, int y);

    juce::ValueTree holder, packRecord, clipRecord;
    std::unique_ptr<ImageBox> thumbnailBox, artworkBox;
    juce::TextButton clipButton{"Buy Clip"}, packButton{"Buy Pack"};
    API_Adaptor client;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::TextButton viewButton{"View Pack"};

    /** Each clip's record and each pack is asked for once per card (a purchase asks again). */
    int askedClipId = -1;
    juce::String askedPack;

    /** The packs bought from this card whose purchase is under way. The purchases are the user's
        (StorePurchases): they go on when the card goes, and the user is told their outcome. */
    std::set<int> packsBeingBought;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioInfoBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioInfoBox)
};
