#include "WebClientFixture.h"

#include "core/SharedConstants.h"

#include <functional>

using Endpoints = WebClientFixture;
using cantrel::test::WebStandIn;

namespace
{
struct Row
{
    const char* name;
    std::function<void (API_Adaptor&)> call;
    const char* path; // nullptr: nothing may be sent
    // Compared as a whole and in order, so a field that is missing, extra or swapped fails the
    // row.
    juce::StringArray fields;
    // Looked up by key, so a row names just the values worth checking. The values of user_email
    // and user_id are left out here because the loop checks them wherever they are sent.
    juce::StringPairArray values;
    const char* filePart = nullptr;
};

juce::StringPairArray values (std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    juce::StringPairArray result;
    for (const auto& [k, v] : pairs)
        result.set (k, v);
    return result;
}

SearchParameters search (std::function<void (SearchParameters&)> edit)
{
    SearchParameters p;
    p.platform = "Cantrel";
    edit (p);
    return p;
}

juce::ValueTree presetRecord()
{
    juce::ValueTree preset ("preset");
    // State tells the two uses of this record apart: the uploadPreset row expects it left out, the
    // updatePreset row expects it sent. Neither row lists OWNED or the empty tags, so both must be
    // held back.
    preset.setProperty ("State", "x", nullptr);
    preset.setProperty ("OWNED", "1", nullptr);
    preset.setProperty ("name", "Lead", nullptr);
    preset.setProperty ("tags", "", nullptr);
    // The upload flattens this child into asset_id with the value 3; the update is expected to
    // send no trace of it.
    juce::ValueTree asset ("asset");
    asset.setProperty ("id", 3, nullptr);
    preset.appendChild (asset, nullptr);
    return preset;
}
} // namespace

TEST_F (Endpoints, EachOperationSendsItsPathAndFieldsInOrder)
{
    API_Adaptor adaptor;
    // Has to come before email and id are read, since the loop compares the identity fields of
    // later requests with these two.
    signInAnn (adaptor);
    const auto email = userData.getProperty ("email").toString();
    const auto id = userData.getProperty ("id").toString();
    ASSERT_EQ (email, "ann@example.test");

    // createTempFile just picks an unused name; replaceWithText creates the file. A few bytes will
    // do, because the rows look at the name of the file part and not at its content.
    const auto file = juce::File::createTempFile (".wav");
    file.replaceWithText ("RIFF");
    const auto picture = juce::File::createTempFile (".png");
    picture.replaceWithText ("png");

    // The filters row expects genre as a field of its own and no tags, so empty filters are
    // dropped. The setUserInfo row asks the same of the empty headline below.
    juce::ValueTree filters ("filters");
    filters.setProperty ("genre", "house", nullptr);
    filters.setProperty ("tags", "", nullptr);

    juce::ValueTree info ("userInfo");
    info.setProperty ("name", "Ann B", nullptr);
    info.setProperty ("headline", "", nullptr);

    // The lambdas with [&] refer to file, picture, filters and info, so the table must not outlive
    // them. "HM Cantrel" is sent as it stands by getPreset but as "Cantrel" by
    // checkOnlineForPresets and getPackList. Where an id such as 0 for getClipInfo or -1 for
    // purchaseAudioClip has nullptr as its path, the call must give up before it sends.
    // searchPacks with bpmLow at 40 sends bpm_low alone, without a bpm_high.
    const Row rows[] = {
        {"getPreset by name",
         [] (API_Adaptor& a) { a.getPreset ("HM Cantrel", "Deep Bass", true); },
         "presets/get_preset/",
         {"preset_name", "product_name", "user_email"},
         values ({{"product_name", "HM Cantrel"}})},
        {"getPreset by id",
         [] (API_Adaptor& a) { a.getPreset (12, false); },
         "presets/get_preset/",
         {"preset_id", "user_email"},
         values ({{"preset_id", "12"}})},
        {"checkOnlineForPresets",
         [] (API_Adaptor& a) { a.checkOnlineForPresets ("HM Cantrel"); },
         "presets/get_presets/",
         {"product_name", "page"},
         values ({{"product_name", "Cantrel"}, {"page", "1"}})},
        {"searchForPresets filters",
         [&] (API_Adaptor& a) { a.searchForPresets ("HM Cantrel", filters); },
         "presets/get_presets/",
         {"product_name", "user_email", "genre"},
         values ({{"product_name", "HM Cantrel"}})},
        {"searchForPresets record",
         [] (API_Adaptor& a) { a.searchForPresets (search ([] (SearchParameters&) {})); },
         "presets/get_presets/",
         {"product_name", "user_email", "page"},
         {}},
        {"searchForPresets owned",
         [] (API_Adaptor& a)
         {
             a.searchForPresets (search (
                 [] (SearchParameters& p)
                 {
                     p.packId = 4;
                     p.search = "pad";
                     p.ownedOnly = true;
                 }));
         },
         "presets/get_presets/",
         {"product_name", "user_email", "page", "pack_id", "search", "owned_only"},
         values ({{"owned_only", "1"}})},
        {"searchPresetPacks",
         [] (API_Adaptor& a) { a.searchPresetPacks (search ([] (SearchParameters&) {})); },
         "presets/search_packs/",
         {"search", "product_name", "page", "email"},
         values ({{"search", ""}})},
        {"viewPresetPackItems",
         [] (API_Adaptor& a) { a.viewPresetPackItems (7); },
         "presets/get_presets/",
         {"pack_id", "search", "page", "user_email"},
         values ({{"pack_id", "7"}, {"page", "1"}})},
        {"getPresetPackInfo id", [] (API_Adaptor& a) { a.getPresetPackInfo (4); }, "presets/get_pack/", {"id"}, {}},
        {"getPresetPackInfo name",
         [] (API_Adaptor& a) { a.getPresetPackInfo ("Cantrel", "Core"); },
         "presets/get_pack/",
         {"product_name", "pack_name"},
         {}},
        {"getPackList",
         [] (API_Adaptor& a) { a.getPackList ("HM Cantrel", true); },
         "presets/list_packs/",
         {"product"},
         values ({{"product", "Cantrel"}})},
        {"uploadPreset",
         [&] (API_Adaptor& a) { a.uploadPreset (presetRecord(), file, true); },
         "presets/upload_preset/",
         {"name", "asset_id", "user_email"},
         values ({{"asset_id", "3"}}),
         "preset_file"},
        {"updatePreset",
         [] (API_Adaptor& a) { a.updatePreset (5, presetRecord(), true); },
         "presets/update/",
         {"preset_id", "user_email", "State", "name"},
         {}},
        {"setPresetPurchased",
         [] (API_Adaptor& a) { a.setPresetPurchased (9); },
         "presets/TN_asset_purchased/",
         {"user_id", "id"},
         {}},
        {"addPresetToPack",
         [] (API_Adaptor& a) { a.addPresetToPack (1, 2); },
         "presets/add_preset_to_pack/",
         {"preset_id", "pack_id"},
         {}},
        {"searchPacks tempo",
         [] (API_Adaptor& a) { a.searchPacks (search ([] (SearchParameters& p) { p.bpmLow = 40; })); },
         "clip/search_packs/",
         {"search", "searchPlatform", "page", "bpm_low", "email"},
         {}},
        {"searchAudio 79.5/84",
         [] (API_Adaptor& a)
         {
             a.searchAudio (search (
                 [] (SearchParameters& p)
                 {
                     // Neither tempo field is expected for 79.5 to 84, while the next row, from 80
                     // to 85, expects both. The two rows hold the change from leaving the range
                     // out to sending it within narrow bounds.
                     p.bpmLow = 79.5f;
                     p.bpmHigh = 84;
                 }));
         },
         "audioclip/search_audio/",
         {"search", "page", "email"},
         {}},
        {"searchAudio 80/85",
         [] (API_Adaptor& a)
         {
             a.searchAudio (search (
                 [] (SearchParameters& p)
                 {
                     p.bpmLow = 80;
                     p.bpmHigh = 85;
                 }));
         },
         "audioclip/search_audio/",
         {"search", "page", "bpm_low", "bpm_high", "email"},
         {}},
        {"searchAudio pack and artist",
         [] (API_Adaptor& a)
         {
             a.searchAudio (search (
                 [] (SearchParameters& p)
                 {
                     // The ids win over the names when both are set: pack_id must be "12" with no
                     // field for the pack's name, and artist must hold "5", not "Someone". With
                     // pages at 0 the expected fields have no page, unlike the other searchAudio
                     // rows.
                     p.packId = 12;
                     p.packName = "Pads";
                     p.pages = 0;
                     p.artistId = 5;
                     p.artist = "Someone";
                 }));
         },
         "audioclip/search_audio/",
         {"search", "pack_id", "artist", "email"},
         values ({{"pack_id", "12"}, {"artist", "5"}})},
        {"viewPack",
         [] (API_Adaptor& a) { a.viewPack (3, 2); },
         "audioclip/search_audio/",
         {"pack", "search", "searchPlatform", "page", "email"},
         values ({{"page", "2"}})},
        {"getAudioPackInfo id", [] (API_Adaptor& a) { a.getAudioPackInfo (3); }, "clip/get_pack_info/", {"id"}, {}},
        {"getAudioPackInfo name",
         [] (API_Adaptor& a) { a.getAudioPackInfo ("Pads"); },
         "clip/get_pack_info/",
         {"name"},
         {}},
        {"getClipInfo",
         [] (API_Adaptor& a) { a.getClipInfo (4, false, true); },
         "clip/get_audio_info/",
         {"id", "owned", "email"},
         values ({{"owned", "1"}})},
        {"getClipInfo 0", [] (API_Adaptor& a) { a.getClipInfo (0, true, false); }, nullptr, {}, {}},
        {"getClipInfoForFilename",
         [] (API_Adaptor& a) { a.getClipInfoForFilename ("a(b)&c.wav", true, "P"); },
         "clip/get_audio_info/",
         {"pack", "email", "filename"},
         values ({{"filename", "abc.wav"}})},
        {"purchaseAudioClip",
         [] (API_Adaptor& a) { a.purchaseAudioClip (6); },
         "clip/purchase/",
         {"user_id", "clip_id"},
         {}},
        {"purchaseAudioClip -1", [] (API_Adaptor& a) { a.purchaseAudioClip (-1); }, nullptr, {}, {}},
        {"setClipPurchased",
         [] (API_Adaptor& a) { a.setClipPurchased (6); },
         "audioclip/set_audio_owned/",
         {"user_email", "clip_id"},
         {}},
        {"uploadAudio",
         [&] (API_Adaptor& a) { a.uploadAudio (file, "Wrenfall", true); },
         "clip/upload_audio/",
         {"user_id", "title", "pack"},
         {},
         "audio_file"},
        {"uploadAudioThumb",
         [&] (API_Adaptor& a) { a.uploadAudioThumb (3, picture, true); },
         "clip/set_audio_thumbnail/",
         {"id"},
         {},
         "thumb_file"},
        {"customerRegistration",
         [] (API_Adaptor& a) { a.customerRegistration ("new@example.test", "New", "pw"); },
         "customer/register/",
         {"email", "password", "user_name"},
         values ({{"user_name", "New"}})},
        {"loginWithGoogle",
         [] (API_Adaptor& a) { a.loginWithGoogle ("abc", "http://127.0.0.1:8080"); },
         "customer/google_login/",
         {"code", "redirect_uri"},
         {}},
        {"getUserInfo id",
         [] (API_Adaptor& a) { a.getUserInfo (7, true); },
         "registration/get_user_info/",
         {"user_id"},
         {}},
        {"getUserInfo 0", [] (API_Adaptor& a) { a.getUserInfo (0, true); }, nullptr, {}, {}},
        {"getUserInfo -1 queued", [] (API_Adaptor& a) { a.getUserInfo (-1, false); }, nullptr, {}, {}},
        {"getUserInfo email",
         [] (API_Adaptor& a) { a.getUserInfo (juce::String ("x@example.test"), false); },
         "registration/get_user_info/",
         {"user_email"},
         {}},
        {"setUserInfo",
         [&] (API_Adaptor& a) { a.setUserInfo (info); },
         "registration/set_user_info/",
         {"user_email", "name"},
         values ({{"name", "Ann B"}})},
        {"uploadProfileImage",
         [&] (API_Adaptor& a) { a.uploadProfileImage (picture); },
         "registration/upload_profile_image/",
         {"user_email"},
         {},
         "profile_image"},
        {"sendEmail",
         [] (API_Adaptor&) { API_Adaptor::sendEmail ("ERROR", "text"); },
         "send_error_email/",
         {"subject", "message"},
         {}},
        {"getProducerInfo",
         [] (API_Adaptor& a) { a.getProducerInfo (7, true); },
         "producer/get_producer_info/",
         {"id"},
         {}},
        {"getCustomerPurchases",
         [] (API_Adaptor& a) { a.getCustomerPurchases(); },
         "customer/get_purchases/",
         {"email"},
         {}},
        {"get_PluginAPI_Ad", [] (API_Adaptor& a) { a.get_PluginAPI_Ad(); }, "marketing/get_plugin_ad/", {}, {}},
        {"getAllCurrentVersions",
         [] (API_Adaptor& a) { a.getAllCurrentVersions(); },
         "updates/get_all_current_versions/",
         {"OS"},
         values ({{"OS", "OSX"}})},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Drops what signing in and earlier rows left behind, so that the count of one below
        // belongs to this row alone.
        standIn.clearRequests();
        row.call (adaptor);
        // A call may send from the background. Reading the record too early would miss its
        // request, and a row that expects none would pass without proof.
        waitUntilIdle (adaptor);

        const auto sent = standIn.requests();
        if (row.path == nullptr)
        {
            EXPECT_TRUE (sent.isEmpty());
            continue;
        }

        // An ASSERT, because sent[0] is read next and must exist. A second request for one call
        // fails here as well.
        ASSERT_EQ (sent.size(), 1);
        EXPECT_EQ (sent[0]["path"].toString(), "/API/" + juce::String (row.path));
        EXPECT_EQ (sent[0]["method"].toString(), "POST");
        EXPECT_EQ (WebStandIn::fieldNames (sent[0]), row.fields);
        for (const auto& key : row.values.getAllKeys())
        {
            EXPECT_EQ (WebStandIn::field (sent[0], key), row.values[key]) << key;
        }
        // Checked for any row that sends the field, so rows need not repeat it. For getUserInfo
        // the address is the one asked about, not that of the signed-in user.
        if (WebStandIn::fieldNames (sent[0]).contains ("user_email"))
        {
            EXPECT_EQ (WebStandIn::field (sent[0], "user_email"),
                       juce::String (row.name).startsWith ("getUserInfo") ? "x@example.test" : email);
        }
        if (WebStandIn::fieldNames (sent[0]).contains ("user_id"))
        {
            // Wrapping one side in juce::String makes this a comparison of text; two char pointers
            // would be compared by address. The 7 given to getUserInfo stands in place of the
            // user's own id.
            EXPECT_EQ (WebStandIn::field (sent[0], "user_id"), row.name == juce::String ("getUserInfo id") ? "7" : id);
        }

        const auto* files = sent[0]["files"].getArray();
        ASSERT_NE (files, nullptr);
        if (row.filePart != nullptr)
        {
            ASSERT_EQ (files->size(), 1);
            EXPECT_EQ ((*files)[0]["name"].toString(), row.filePart);
        }
        else
        {
            EXPECT_TRUE (files->isEmpty());
        }
    }

    file.deleteFile();
    picture.deleteFile();
}

// Three levels of identity are expected: an address, else orvo_id, else nothing. The table covers
// the first; this test leaves out signInAnn so that the other two can be reached.
TEST_F (Endpoints, IdentityPairFallsBackToThePartnerIdAndNoUserSendsNoIdentity)
{
    API_Adaptor adaptor;
    userData.setProperty ("email", WebIdentity::noUserEmail, nullptr);
    userData.setProperty ("orvo_id", "P-77", nullptr);
    adaptor.getPreset (1, true);
    // Has to stand between the two calls, as the second must find neither an address nor a partner
    // id in userData.
    userData.removeProperty ("orvo_id", nullptr);
    adaptor.getPreset (2, true);

    const auto sent = standIn.requestsTo ("presets/get_preset/");
    ASSERT_EQ (sent.size(), 2);
    EXPECT_EQ (WebStandIn::fieldNames (sent[0]), juce::StringArray ({"preset_id", "orvo_id"}));
    EXPECT_EQ (WebStandIn::fieldNames (sent[1]), juce::StringArray ({"preset_id"}));
}

TEST_F (Endpoints, AnOversizedAudioUploadIsRefusedBeforeSending)
{
    API_Adaptor adaptor;
    signInAnn (adaptor);

    juce::TemporaryFile big (".wav");
    {
        juce::FileOutputStream out (big.getFile());
        ASSERT_TRUE (out.openedOk());
        // Seeking to the limit and writing one byte gives the smallest file that is too big,
        // 200000000 + 1 = 200000001 bytes, with no need to write the content before it.
        out.setPosition (API_Adaptor::maxAudioUploadBytes);
        out.writeByte (0);
    }
    ASSERT_EQ (big.getFile().getSize(), 200000001);

    EXPECT_FALSE (adaptor.uploadAudio (big.getFile(), "Wrenfall", true).isValid());
    EXPECT_TRUE (standIn.requests().isEmpty());
}

TEST_F (Endpoints, UsagePingCarriesNoAddressAndGoesOncePerProcess)
{
    userData.setProperty ("email", "ann@example.test", nullptr);
    // The guard against a second ping is shared by the adaptors of the process, so an earlier test
    // could have used it up. Resetting it first keeps the result independent of the order of
    // tests.
    API_Adaptor::allowReportsAgain();
    API_Adaptor first, second;
    first.pingUsageStats ("Cantrel", 9.37f);
    second.pingUsageStats ("Cantrel", 9.37f);
    waitUntilIdle (first);
    waitUntilIdle (second);

    const auto pings = standIn.requestsTo ("usage/start_session/");
    ASSERT_EQ (pings.size(), 1);
    EXPECT_EQ (WebStandIn::fieldNames (pings[0]),
               juce::StringArray ({"user_email", "product_name", "version", "OS", "region"}));
    EXPECT_EQ (WebStandIn::field (pings[0], "user_email"), "");
    // As a float, 9.37f is not exactly 9.37, so the version must be written rounded, without stray
    // digits.
    EXPECT_EQ (WebStandIn::field (pings[0], "version"), "9.37");
    EXPECT_TRUE (WebStandIn::field (pings[0], "OS").endsWith (" (64)"));
}

TEST_F (Endpoints, SearchDispatchAndPaging)
{
    API_Adaptor adaptor;
    adaptor.refreshSearch (search ([] (SearchParameters& p) { p.searchType = 4; }), true);
    waitUntilIdle (adaptor);
    EXPECT_TRUE (standIn.requests().isEmpty());
    EXPECT_EQ (adaptor.lastSearch.searchType, 4);

    auto paged = search (
        [] (SearchParameters& p)
        {
            // Page 3 of 3 is the last one, so asking for the next page must send nothing.
            p.searchType = presetPacksOnly;
            p.page = 3;
            p.pages = 3;
        });
    adaptor.lastSearch = paged;
    adaptor.nextPageOfSearchResults();
    waitUntilIdle (adaptor);
    EXPECT_TRUE (standIn.requests().isEmpty());

    // Now pages are left: 1 becomes 2, and 2 is what must be sent. The path shows that the stored
    // searchType, presetPacksOnly, chooses the operation.
    adaptor.lastSearch.page = 1;
    adaptor.nextPageOfSearchResults();
    const auto sent = waitForRequestsTo ("presets/search_packs/");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (WebStandIn::field (sent[0], "page"), "2");

    adaptor.viewPresetPackItems (7);
    // Checked without waiting, so the call must update lastSearch before it returns. The 3 pages
    // of the earlier search give way to 1, and page is 0 here although the table expects "1" in
    // the request of the same call.
    EXPECT_EQ (adaptor.lastSearch.packId, 7);
    EXPECT_EQ (adaptor.lastSearch.page, 0);
    EXPECT_EQ (adaptor.lastSearch.pages, 1);
    EXPECT_EQ (adaptor.lastSearch.searchType, (int) presetsAndPacks);
}
