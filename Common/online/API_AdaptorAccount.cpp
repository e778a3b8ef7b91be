// Account, producer, marketing and support calls of the web client. Sign-in replies carry the session
// token: it is taken out of the reply here, kept by WebIdentity, and never reaches the user data.

#include "online/API_Adaptor.h"
#include "online/GoogleCodeExchange.h"

#include "core/SharedConstants.h"
#include "online/JsonToJuceReader.h"
#include "online/WebApiSettings.h"

namespace
{
constexpr int loginTimeoutMs = 8000;
constexpr int registrationTimeoutMs = 6000;
constexpr int userInfoByIdTimeoutMs = 5000;
constexpr int userInfoByEmailTimeoutMs = 6000;
constexpr int profileImageTimeoutMs = 10000;
constexpr int supportMailTimeoutMs = 5000;
constexpr int producerTimeoutMs = 3000;
constexpr int adTimeoutMs = 4000;

/** Keys that hold secrets: never merged into the user data. */
const juce::StringArray secretKeys{"token", "password", "access_token", "refresh_token"};

/** Takes the session token out of a sign-in reply and keeps it; strips every secret from the tree. */
juce::ValueTree keepTokenOf (juce::ValueTree reply)
{
    const auto token = reply.getProperty ("token").toString();
    if (token.isNotEmpty())
        WebIdentity::setToken (token);

    for (const auto& key : secretKeys)
        reply.removeProperty (key, nullptr);
    return reply;
}

/** The support mail, sent through the given client (the reply is dropped). */
void mailSupport (API_Adaptor& via, const juce::String& subject, const juce::String& message)
{
    via.post (API_Adaptor::endpoint ("send_error_email/")
                  .withParameter ("subject", subject)
                  .withParameter ("message", message),
              supportMailTimeoutMs);
}
} // namespace

juce::ValueTree API_Adaptor::customer_Login (juce::String email, juce::String password)
{
    return keepTokenOf (
        postForTree (endpoint ("customer/login/").withParameter ("email", email).withParameter ("password", password),
                     loginTimeoutMs, "response"));
}

void API_Adaptor::endSession (const juce::String& token)
{
    if (token.isEmpty() || WebApiSettings::apiRoot().isEmpty())
        return;

    // The request carries the session it ends: by the time it goes out the user is signed out here, and the
    // current session (none, or a newer sign-in's) is not the one to end.
    API_Request request;
    request.url = endpoint ("customer/logout/");
    request.ownSession = true;
    request.sessionToken = token;

    auto* sender = new API_Adaptor_Deleting();
    sender->addRequest (request);
}

juce::ValueTree API_Adaptor::customerRegistration (juce::String email, juce::String userName, juce::String password)
{
    return keepTokenOf (postForTree (endpoint ("customer/register/")
                                         .withParameter ("email", email)
                                         .withParameter ("password", password)
                                         .withParameter ("user_name", userName),
                                     registrationTimeoutMs, "response"));
}

juce::ValueTree API_Adaptor::loginWithGoogle (juce::String code, juce::String redirectUri)
{
    return GoogleCodeExchange::exchange (*this, code, redirectUri, {});
}

juce::ValueTree GoogleCodeExchange::exchange (API_Adaptor& adaptor, const juce::String& code,
                                              const juce::String& redirectUri, const juce::String& codeVerifier)
{
    auto url = API_Adaptor::endpoint ("customer/google_login/")
                   .withParameter ("code", code)
                   .withParameter ("redirect_uri", redirectUri);
    if (codeVerifier.isNotEmpty())
        url = url.withParameter ("code_verifier", codeVerifier);
    return keepTokenOf (adaptor.postForTree (url, loginTimeoutMs, "tree"));
}

juce::ValueTree API_Adaptor::getUserInfo (int id, bool sync)
{
    if (id < 1)
        return {};

    const auto url = endpoint ("registration/get_user_info/").withParameter ("user_id", juce::String (id));
    if (!sync)
    {
        addRequest (url, apiCall);
        return {};
    }
    return postForTree (url, userInfoByIdTimeoutMs, "userData");
}

juce::ValueTree API_Adaptor::getUserInfo (juce::String email, bool sync)
{
    const auto url = endpoint ("registration/get_user_info/").withParameter ("user_email", email);
    if (!sync)
    {
        addRequest (url, apiCall);
        return {};
    }
    return postForTree (url, userInfoByEmailTimeoutMs, "userData");
}

juce::ValueTree API_Adaptor::getUserInfo_FromOrvo (juce::String orvoId, juce::String email, bool sync)
{
    auto url = endpoint ("registration/get_user_info/").withParameter ("orvo_id", orvoId);
    if (email.isNotEmpty())
        url = url.withParameter ("user_email", email);
    if (!sync)
    {
        addRequest (url, apiCall);
        return {};
    }
    return postForTree (url, userInfoByEmailTimeoutMs, "userData");
}

void API_Adaptor::setUserInfo (juce::ValueTree info)
{
    auto url = endpoint ("registration/set_user_info/").withParameter ("user_email", userEmail());
    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto name = info.getPropertyName (i).toString();
        const auto value = info.getProperty (name).toString();
        if (value.isNotEmpty())
            url = url.withParameter (name, value);
    }

    // Queued, so that the editing view never waits on the network: the worker sends the edits in the order they
    // were made (with the queue's 3000 ms connection time-out), and nothing reads the reply.
    addRequest (url, apiCall);
}

juce::File API_Adaptor::getUserImageFile (int id)
{
    return downloadDirectory()
        .getChildFile ("API")
        .getChildFile ("Users")
        .getChildFile (juce::String (id))
        .getChildFile ("profile_image");
}

void API_Adaptor::getUserImage (int id)
{
    const auto file = getUserImageFile (id);
    if (!file.existsAsFile())
        addDownload (endpoint ("registration/get_profile_image/").withParameter ("user_id", juce::String (id)), file);
}

void API_Adaptor::uploadProfileImage (juce::File image)
{
    const auto user = userIdentity();
    auto url = endpoint ("registration/upload_profile_image/")
                   .withFileToUpload ("profile_image", image, "image/jpeg")
                   .withParameter ("user_email", user.hasEmail ? user.email : juce::String ("none"));

    const auto exchange = post (url, profileImageTimeoutMs);

    // A caller that is being ended (its view closed) hears nothing more: no message, no support mail.
    if (juce::Thread::currentThreadShouldExit())
        return;

    auto tree = juce::ValueTree ("response");

    // No reply at all, an error status or a text that is not JSON: the picture did not arrive. The support mail
    // goes through this client, so that ending its calls ends the mail too.
    const bool answered = exchange.status >= 200 && exchange.status < 300 && exchange.text.trim().isNotEmpty();
    JsonToJuceReader reader;
    if (!answered || !reader.ReadJsonSynchronous (exchange.text, tree))
    {
        displayMessage ("connection error");
        mailSupport (*this, "ERROR", "connection error trying to upload picture");
        return;
    }

    if (tree.hasProperty ("errorMessage"))
    {
        const auto error = tree.getProperty ("errorMessage").toString();
        displayMessage (error);
        mailSupport (*this, "ERROR", "connection error " + error);
        return;
    }

    displayMessage ("Profile Updated");
}

void API_Adaptor::sendEmail (juce::String subject, juce::String message)
{
    API_Adaptor adaptor;
    mailSupport (adaptor, subject, message);
}

juce::ValueTree API_Adaptor::getProducerInfo (int producerId, bool sync)
{
    const auto url = endpoint ("producer/get_producer_info/").withParameter ("id", juce::String (producerId));
    if (!sync)
    {
        addRequest (url, apiCall);
        return {};
    }
    return postForTree (url, producerTimeoutMs, "producerData");
}

void API_Adaptor::getProducerImage (int producerId)
{
    download (endpoint ("producer/get_producer_image/").withParameter ("id", juce::String (producerId)));
}

void API_Adaptor::getCustomerPurchases()
{
    addRequest (endpoint ("customer/get_purchases/").withParameter ("email", userEmail()), apiCall);
}

juce::ValueTree API_Adaptor::get_PluginAPI_Ad()
{
    auto tree = postForTree (endpoint ("marketing/get_plugin_ad/"), adTimeoutMs, "response");
    if (tree.hasProperty ("image_url"))
        getImage (juce::URL (tree.getProperty ("image_url").toString()));
    return tree;
}

void API_Adaptor::getAllCurrentVersions()
{
    addRequest (endpoint ("updates/get_all_current_versions/").withParameter ("OS", "OSX"), apiCall);
}
