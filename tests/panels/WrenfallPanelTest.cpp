#include "EffectPanelWorld.h"
#include "core/SharedConstants.h"
#include "effects/WrenfallProcessor.h"
#include "panels/WrenfallUI.h"
#include "support/WebStandIn.h"

using namespace panels_test;

namespace
{
using W = WrenfallProcessor;

void signIn (bool maintainer)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->getUserData().setProperty ("email", "keeper@example.org", nullptr);
    shared->getSettingsFor ("Maintainers").setProperty ("identities", maintainer ? "keeper@example.org" : "", nullptr);
}

/** A picture of a vaulted room: a dark floor, pale arches fading into the back. */
bool writeTestPicture (const juce::File& file)
{
    juce::Image image (juce::Image::RGB, 460, 230, true);
    {
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8a8f99), 230.0f, 40.0f, juce::Colour (0xff1c1f26),
                                                 230.0f, 230.0f, false));
        g.fillAll();
        for (int i = 0; i < 5; ++i)
        {
            const auto inset = 30.0f * (float) i;
            juce::Path arch;
            arch.addRoundedRectangle (20.0f + inset, 30.0f + inset * 0.6f, 420.0f - 2.0f * inset, 260.0f,
                                      200.0f - inset);
            g.setColour (juce::Colour (0xffd8d2c4).withAlpha (0.5f - 0.08f * (float) i));
            g.strokePath (arch, juce::PathStrokeType (6.0f - (float) i));
        }
    }
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

/** A folder of its own under the test's home for the files a test picks. */
juce::File pickFolder()
{
    auto folder = cantrel::test::testHome().getChildFile ("picked");
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}
} // namespace

TEST (WrenfallPanel, TheTogglesShowTheControlsAndTheLoaderOverThePicture)
{
    signIn (false);
    EffectEditorWorld<W, WrenfallUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    if (!world.show())
        GTEST_SKIP() << "needs a display";
    ASSERT_EQ (ui.getWidth(), 920);
    ASSERT_EQ (ui.getHeight(), 460);

    EXPECT_EQ (ui.imageBox.getBounds(), R (0, 0, 920, 460));
    EXPECT_EQ (ui.controlsButton.getBounds(), R (4, 4, 25, 25));
    EXPECT_EQ (ui.browserButton.getBounds(), R (896, 4, 20, 20));
    EXPECT_FALSE (ui.paramPanel.isVisible());
    EXPECT_FALSE (ui.levelMeter.isVisible());
    EXPECT_FALSE (ui.loadButton.isVisible());

    editor_test::realClick (ui.controlsButton, {12, 12});
    EXPECT_TRUE (ui.paramPanel.isVisible());
    EXPECT_TRUE (ui.levelMeter.isVisible());
    EXPECT_EQ (ui.paramPanel.getBounds(), R (4, 33, 115, 423));
    EXPECT_EQ (ui.levelMeter.getBounds(), R (123, 306, 25, 149));

    // Three full-width rows, the four band gains stacked as squares, and no knob for "Out" (the meter's).
    auto& knobs = ui.paramPanel.knobs;
    ASSERT_EQ (knobs.size(), W::numParams);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (knobs[i]->getBounds(), R (4, 69 * i, 107, 65)) << i;
    for (int i = 3; i < 7; ++i)
        EXPECT_EQ (knobs[i]->getBounds(), R (31, 207 + 52 * (i - 3), 52, 52)) << i;
    EXPECT_FALSE (knobs[W::outIndex]->isVisible());

    editor_test::realClick (ui.browserButton, {10, 10});
    EXPECT_TRUE (ui.loadButton.isVisible());
    EXPECT_EQ (ui.loadButton.getBounds(), R (644, 4, 20, 20));

    // Not an administrator: no picture loader, curve or compressor panel, "Show Debug" or not.
    juce::SharedResourcePointer<MySharedData> shared;
    shared->showDebug = true;
    ui.resized();
    EXPECT_FALSE (ui.artButton.isVisible());
    EXPECT_TRUE (ui.transferCurve == nullptr);
    EXPECT_TRUE (ui.compressorPanel == nullptr);
    shared->showDebug = false;

    // The picture of the space fills the panel: a preset without a clip shows the local one named after it.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !world.processor.isLoadingOrSaving(); }, 10000));
    const auto picture = mediaDirectory().getChildFile ("30").getChildFile ("Wrenfall").getChildFile ("StoneHall.png");
    ASSERT_TRUE (writeTestPicture (picture));
    auto meta = world.processor.getCurrentMetadata();
    meta.setProperty ("preset_name", "Stone Hall", nullptr);
    meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 0, nullptr);
    ui.refreshUI();
    EXPECT_TRUE (ui.imageBox.getImage().isValid());

    world.player.playFor (300, 330.0, 0.4f);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "wrenfall-panel").existsAsFile());
    picture.deleteFile();
}

TEST (WrenfallPanel, AnAdministratorSeesTheExtrasOnlyWhileShowDebugIsOn)
{
    juce::SharedResourcePointer<MySharedData> shared;
    signIn (true);
    EffectEditorWorld<W, WrenfallUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    ASSERT_TRUE (ui.transferCurve != nullptr);
    ASSERT_TRUE (ui.compressorPanel != nullptr);

    shared->showDebug = false;
    ui.resized();
    EXPECT_FALSE (ui.artButton.isVisible());
    EXPECT_FALSE (ui.transferCurve->isVisible());

    shared->showDebug = true;
    ui.resized();
    EXPECT_TRUE (ui.artButton.isVisible());
    EXPECT_EQ (ui.artButton.getBounds(), R (320, 426, 30, 30));
    EXPECT_EQ (ui.transferCurve->getBounds(), R (100, 360, 100, 100));
    EXPECT_EQ (ui.compressorPanel->getBounds(), R (300, 50, 300, 300));
    EXPECT_TRUE (ui.compressorPanel->isVisible());
    shared->showDebug = false;
    signIn (false);
}

TEST (WrenfallPanel, OnlyAnExistingReadableAudioFileStartsANewProgramNamedAfterIt)
{
    signIn (false);
    widgets_test::StyleScope style;
    W processor;
    WrenfallUI ui (&processor);
    const auto folder = pickFolder();
    const auto hall = folder.getChildFile ("Hall.WAV");
    ASSERT_TRUE (W::writeFactoryResponse ("Hall", hall));

    auto meta = processor.getCurrentMetadata();
    meta.setProperty ("id", 41, nullptr);
    ASSERT_TRUE (ui.loadImpulseFile (hall));
    meta = processor.getCurrentMetadata();
    EXPECT_EQ (meta.getProperty ("name").toString(), "Hall");
    EXPECT_EQ (meta.getProperty ("preset_name").toString(), "Hall");
    EXPECT_EQ (meta.getProperty ("product_name").toString(), "Wrenfall");
    EXPECT_FALSE (meta.hasProperty ("id"));
    EXPECT_EQ (processor.convolution.getCurrentFile(), hall);

    // Each of these is refused and changes nothing.
    ASSERT_TRUE (hall.copyFileTo (folder.getChildFile ("Plate.flac")));
    ASSERT_TRUE (hall.copyFileTo (folder.getChildFile ("Plate.wavx")));
    ASSERT_TRUE (folder.getChildFile ("Plate.wav").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Noise.aif").replaceWithText ("not audio at all"));
    for (const auto* name : {"Plate.flac", "Plate.wavx", "Plate.wav", "Noise.aif", "Missing.wav"})
    {
        EXPECT_FALSE (ui.loadImpulseFile (folder.getChildFile (name))) << name;
        EXPECT_EQ (processor.getCurrentMetadata().getProperty ("name").toString(), "Hall") << name;
        EXPECT_EQ (processor.convolution.getCurrentFile(), hall) << name;
    }
    EXPECT_FALSE (ui.loadImpulseFile ({}));
}

TEST (WrenfallPanel, ThePresetsPictureComesFromTheMediaFolderByItsNameWithoutSpaces)
{
    const auto folder = mediaDirectory().getChildFile ("30").getChildFile ("Wrenfall");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    for (const auto* name : {"BigRoom.jpeg", "BigRoom.png", "BigRoom.JPG", "Cave.jpg", "Cave.JPG"})
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));

    EXPECT_EQ (WrenfallUI::localPictureFor ("Big Room"), folder.getChildFile ("BigRoom.png"));
    EXPECT_EQ (WrenfallUI::localPictureFor ("Cave"), folder.getChildFile ("Cave.jpg"));
    EXPECT_EQ (WrenfallUI::localPictureFor ("Nowhere"), juce::File());
    for (const auto* outside : {"..", "../BigRoom", "a/b", ""})
        EXPECT_EQ (WrenfallUI::localPictureFor (outside), juce::File()) << outside;
    folder.deleteRecursively();
}

TEST (WrenfallPanel, ASlowClipReplyLeavesThePanelRunningAndOnlyAReplyAboutTheAskedClipCounts)
{
    // The shared data reads the web addresses when it is made: it must exist before the stand-in points them
    // at itself, and live on through the test.
    juce::SharedResourcePointer<MySharedData> shared;
    signIn (false);
    cantrel::test::WebStandIn standIn;
    ASSERT_TRUE (standIn.isRunning());
    standIn.seed (R"({"items":[{"kind":"clip","id":7,"name":"Hall","thumb_link":"/API/Media/thumbs/7/hall.png"},)"
                  R"({"kind":"clip","id":8,"name":"Cellar","thumb_link":"/API/../../../etc/cellar.png"}]})");
    standIn.fault (R"({"path":"clip/get_audio_info/","kind":"delay","delay_ms":3000,"count":1})");

    EffectEditorWorld<W, WrenfallUI> world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    if (!world.show())
        GTEST_SKIP() << "needs a display";

    // The default preset loads in the background and replaces the metadata: the clip is named after that.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !world.processor.isLoadingOrSaving(); }, 10000));
    cantrel::test::pumpFor (500);
    world.processor.getCurrentMetadata().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 7, nullptr);
    // Any reply stored for the clip's question, the one that gives up waiting included.
    const auto clipReplyArrived = [&]
    { return ui.api.getMostRecentResponseOfType (API_Adaptor::endpoint ("clip/get_audio_info/")).stamp != 0; };
    ASSERT_FALSE (clipReplyArrived());
    struct Ticker : juce::Timer
    {
        void timerCallback() override
        {
            if (!replyArrived())
                ++ticksWhileHeld;
        }
        std::function<bool()> replyArrived;
        int ticksWhileHeld = 0;
    } ticker;
    ticker.replyArrived = clipReplyArrived;

    // The server holds its reply for three seconds after the request: the refresh returns before the exchange
    // ended, and the message thread keeps running while it is held.
    ui.refreshUI();
    EXPECT_FALSE (clipReplyArrived()) << "the refresh waited for the store";
    EXPECT_EQ (ui.getRequestedClip(), 7);
    ticker.startTimer (50);
    ASSERT_TRUE (cantrel::test::pumpUntil (clipReplyArrived, 20000));
    ticker.stopTimer();
    EXPECT_GT (ticker.ticksWhileHeld, 0);

    // A reply in time shows the clip's thumbnail, fetched from the store.
    ui.refreshUI();
    const auto hallLink = standIn.siteRoot() + "API/Media/thumbs/7/hall.png";
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return ui.imageBox.getImageURL() == hallLink; }, 10000));

    // A reply about another clip is not taken for the asked one.
    ui.api.saveResponse (API_Adaptor::endpoint ("clip/get_audio_info/").withParameter ("id", "9"),
                         R"({"id": 9, "thumb_link": "/API/Media/thumbs/9/other.png"})", 200);
    EXPECT_FALSE (ui.applyClipReply());
    EXPECT_EQ (ui.imageBox.getImageURL(), hallLink);

    // Asset 0 asks nothing and takes no stored reply.
    world.processor.getCurrentMetadata().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 0, nullptr);
    standIn.clearRequests();
    ui.refreshUI();
    EXPECT_EQ (ui.getRequestedClip(), -1);
    EXPECT_FALSE (ui.applyClipReply());
    cantrel::test::pumpFor (300);
    // The stand-in may record an earlier request about clip 7 only now (the slow one ends late); none may be
    // about anything else.
    for (const auto& request : standIn.requestsTo ("clip/get_audio_info/"))
        EXPECT_EQ (cantrel::test::WebStandIn::field (request, "id"), "7");

    // A link that leads out of the downloads folder is neither shown nor fetched.
    world.processor.getCurrentMetadata().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 8, nullptr);
    ui.imageBox.setImageURL ({});
    ui.refreshUI();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return ui.applyClipReply(); }, 10000));
    EXPECT_TRUE (ui.imageBox.getImageURL().isEmpty());
}
