// The user-data file and the product settings files, both in the per-user settings folder and both
// written through TreeFile, so that a failed write never costs the previous file.

#include "shared/MySharedData.h"

#include "core/SharedConstants.h"
#include "core/TreeFile.h"
#include "shared/UserReplies.h"

namespace
{
juce::File userDataFile() { return settingsDir().getChildFile (userDataFileName); }

struct ScopedSuppress
{
    explicit ScopedSuppress (bool& flagToSet)
        : flag (flagToSet)
        , previous (flagToSet)
    {
        flag = true;
    }
    ~ScopedSuppress() { flag = previous; }

    bool& flag;
    const bool previous;
};

juce::String sanitisedWindowName (const juce::String& windowName)
{
    return windowName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}
} // namespace

//==============================================================================
void MySharedData::loadUserData()
{
    const auto file = userDataFile();

    if (!file.existsAsFile())
        file.create();

    {
        const ScopedSuppress suppress (suppressUserDataSave);
        const auto stored = TreeFile::readKeepingDamaged (file);

        // Copied into the existing tree rather than replacing it, so that listeners and every holder of
        // getUserData() keep seeing the one user-data tree.
        userData.removeAllChildren (nullptr);
        userData.removeAllProperties (nullptr);

        if (stored.isValid())
            userData.copyPropertiesAndChildrenFrom (stored, nullptr);
    }

    const auto directory = userData.getProperty ("directory").toString();

    if (directory.isNotEmpty() && juce::File::isAbsolutePath (directory) && juce::File (directory).exists())
        userDirectory = juce::File (directory);
}

void MySharedData::saveUserData()
{
    if (!settingsLoaded.load())
        return;

    {
        const ScopedSuppress suppress (suppressUserDataSave);
        userData.setProperty ("directory", userDirectory.getFullPathName(), nullptr);
    }

    TreeFile::write (userData, userDataFile());
}

void MySharedData::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == userData && property == juce::Identifier ("email"))
        refreshUserIsAdmin();
    else if (tree.hasType (maintainersSettings) && tree.getParent() == allSettings)
        refreshUserIsAdmin();

    if (!suppressUserDataSave && (tree == userData || tree.isAChildOf (userData)))
        saveUserData();
}

void MySharedData::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent == allSettings && child.hasType (maintainersSettings))
        refreshUserIsAdmin();
}

int MySharedData::getUserId() const { return identity.getId(); }

bool MySharedData::is_Logged_In() const
{
    // An account of the store's partner signs in with its own id and may have none of ours.
    const auto user = identity.get();
    return user.id != -1 || user.partnerId.isNotEmpty();
}

juce::String MySharedData::getEmail() const
{
    const auto user = identity.get();
    return user.hasEmail ? user.email : unregisteredEmail;
}

juce::String MySharedData::getUserName() const
{
    if (userData.hasProperty ("name"))
        return userData.getProperty ("name").toString();

    return userData.getProperty ("user_name").toString();
}

float MySharedData::getUserBalance() const
{
    if (getUserId() == -1 || !userData.hasProperty ("balance"))
        return 0.0f;

    return (float) userData.getProperty ("balance");
}

void MySharedData::setUserBalance (int balance) { userData.setProperty ("balance", balance, nullptr); }

void MySharedData::update_HM_UserData (juce::ValueTree record)
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && !juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // Web replies arrive on the web client's thread, but the user-data tree belongs to the message thread.
        juce::MessageManager::callAsync (
            [weakThis = juce::WeakReference<MySharedData> (this), copy = record.createCopy()]
            {
                if (auto* self = weakThis.get())
                    self->mergeUserData (copy);
            });
        return;
    }

    mergeUserData (record);
}

void MySharedData::mergeUserData (const juce::ValueTree& record)
{
    // Secrets of a sign-in never go into the user file, at whatever depth a record carries them.
    const auto kept = UserReplies::withoutSecrets (record);
    for (int i = 0; i < kept.getNumProperties(); ++i)
    {
        const auto key = kept.getPropertyName (i);
        userData.setProperty (key, kept.getProperty (key), nullptr);
    }

    // A refreshed record replaces the earlier one of its type; appending would grow the file at every
    // refresh and leave readers looking at the stale copy first. All children of one type in the reply
    // stand together, so a reply listing several records of a type keeps every one of them.
    juce::Array<juce::Identifier> typesInRecord;

    for (const auto& child : kept)
        typesInRecord.addIfNotAlreadyThere (child.getType());

    for (int i = userData.getNumChildren(); --i >= 0;)
        if (typesInRecord.contains (userData.getChild (i).getType()))
            userData.removeChild (i, nullptr);

    for (const auto& child : kept)
        userData.appendChild (child.createCopy(), nullptr);
}

void MySharedData::logout()
{
    {
        const ScopedSuppress suppress (suppressUserDataSave);
        userData.removeAllChildren (nullptr);
        userData.removeAllProperties (nullptr);
    }

    saveUserData();
}

juce::Rectangle<int> MySharedData::getSavedBounds (juce::String windowName)
{
    const auto name = sanitisedWindowName (windowName);

    if (name.isEmpty())
        return {};

    const auto window = userData.getOrCreateChildWithName (name, nullptr);
    return {0, 0, (int) window.getProperty ("width", 0), (int) window.getProperty ("height", 0)};
}

void MySharedData::setSavedBounds (juce::String windowName, juce::Rectangle<int> bounds)
{
    const auto name = sanitisedWindowName (windowName);

    if (name.isEmpty())
        return;

    auto window = userData.getOrCreateChildWithName (name, nullptr);
    window.setProperty ("width", bounds.getWidth(), nullptr);
    window.setProperty ("height", bounds.getHeight(), nullptr);
}

//==============================================================================
bool MySharedData::isValidProductName (const juce::String& product)
{
    return product.isNotEmpty() && !product.containsAnyOf ("/\\") && !product.contains ("..")
           && !juce::File::isAbsolutePath (product);
}

juce::File MySharedData::getSettingsFileFor (const juce::String& product)
{
    if (!isValidProductName (product))
        return {};

    const auto file = settingsDir().getChildFile (product + settingsFileExtension);

    // The name checks above already keep the file in the folder; this keeps it so should they ever change.
    if (file.getParentDirectory() != settingsDir())
        return {};

    return file;
}

juce::ValueTree MySharedData::getSettingsFor (juce::String product)
{
    if (product.isEmpty())
        return {};

    const juce::Identifier type (product);
    auto settings = allSettings.getChildWithName (type);

    if (settings.isValid())
        return settings;

    settings = juce::ValueTree (type);
    allSettings.appendChild (settings, nullptr);

    const auto stored = TreeFile::readKeepingDamaged (getSettingsFileFor (product));

    if (stored.isValid())
        settings.copyPropertiesAndChildrenFrom (stored, nullptr);

    return settings;
}

bool MySharedData::saveSettingsForProduct (const juce::String& product, const juce::ValueTree& tree)
{
    const auto file = getSettingsFileFor (product);

    if (file == juce::File() || !tree.isValid())
        return false;

    return TreeFile::write (tree, file);
}

juce::String MySharedData::getProductNameForSettings() const
{
    auto product = getCurrentProductName();

    if (product.isEmpty() && juce::JUCEApplicationBase::isStandaloneApp())
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            product = app->getApplicationName();

    return product;
}

void MySharedData::handleAsyncUpdate()
{
    const auto product = getProductNameForSettings();

    if (product.isNotEmpty())
        saveSettingsForProduct (product, getSettingsFor (product));
}
