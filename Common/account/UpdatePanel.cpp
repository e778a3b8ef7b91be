/*
 * Asks the web API for the product versions, compares them with the user's data and shows one row
 * per product. Replies arrive through the change callback, which stores the version tree and
 * builds or refreshes the rows. A timer drives the repaints and, as long as no versions are held,
 * notices a failed check and repeats it. Links and buttons are child components while paint()
 * draws the cells between them, so both use the same row and column arithmetic. Row i of the tree,
 * the links and the buttons belong together.
 */
#include "account/UpdatePanel.h"

#include "core/SafePaths.h"
#include "core/SharedConstants.h"
#include "online/AccountLinks.h"

#include <cmath>

namespace
{
/** A product's page link that opens through the checked browser launcher. */
class ProductLink : public juce::HyperlinkButton
{
public:
    ProductLink (const juce::String& text, const juce::URL& url)
        : juce::HyperlinkButton (text, url)
    {
    }
    // Replaces the base class's own launch of the address, so a click goes through AccountLinks
    // alone.
    void clicked() override { AccountLinks::openInBrowser (getURL()); }
};

juce::String versionText (float v) { return juce::String (v, 2); }
} // namespace

// The listener is registered before the first request so that its reply is not missed. setSize()
// already calls resized(), which does nothing while there are no versions.
UpdatePanel::UpdatePanel (juce::ValueTree tree)
    : userData (tree)
{
    removeOldInstallers();
    api.addChangeListener (this);
    requestVersions();
    setSize (500, 550);
    startTimer (66);
}

UpdatePanel::~UpdatePanel()
{
    stopTimer();
    api.removeChangeListener (this);
}

void UpdatePanel::removeOldInstallers()
{
    const auto folder = updateDir();
    if (!folder.isDirectory())
        return;

    const auto now = juce::Time::getCurrentTime();
    // The search includes subfolders.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.pkg;*.exe", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        // A link inside the folder may lead elsewhere: only files that really lie inside it go.
        if (!cantrel::isInsideFolder (file, folder) || file.isSymbolicLink())
            continue;
        // Age counts from creation, not from the last change; a file exactly three days old stays.
        if ((now - file.getCreationTime()).inDays() > 3.0)
            file.deleteFile();
    }
}

juce::File UpdatePanel::getUpdateFileForURL (const juce::URL& url)
{
    // Escapes are decoded before the last name is cut, so an encoded slash also separates:
    // "a%2Fb.pkg" gives "b.pkg". A path ending in a slash gives an empty name and is refused.
    const auto path = juce::URL::removeEscapeChars (url.getSubPath());
    const auto name = path.fromLastOccurrenceOf ("/", false, false).trim();
    // A name that would have to be altered to be legal is refused rather than repaired, for
    // example one with a colon.
    if (name.isEmpty() || name == "." || name == ".." || juce::File::createLegalFileName (name) != name)
        return {};

    const auto file = updateDir().getChildFile (name);
    return cantrel::isInsideFolder (file, updateDir()) ? file : juce::File();
}

bool UpdatePanel::isInstalled (const juce::String& productName) const
{
    // Being installed means that the user data has a child of this identifier, whatever version it
    // states.
    const auto id = AccountLinks::productIdentifier (productName);
    return id.isNotEmpty() && userData.getChildWithName (id).isValid();
}

float UpdatePanel::getInstalledVersion (const juce::String& productName) const
{
    const auto id = AccountLinks::productIdentifier (productName);
    if (id.isEmpty())
        return 0.0f;
    // Gives 0 both for a product that is not installed and for one without a stated version;
    // isInstalled() tells them apart.
    return (float) userData.getChildWithName (id).getProperty ("version", 0.0);
}

void UpdatePanel::requestVersions()
{
    // Both the failure test and the retry pause count from here. Clearing the flag brings the
    // "Checking Online" text back.
    lastRequestTime = juce::Time::getMillisecondCounter();
    checkFailed = false;
    api.getAllCurrentVersions();
}

void UpdatePanel::timerCallback()
{
    if (versions.getNumChildren() == 0)
    {
        // Idle means that the client has nothing queued and neither its thread nor its timer is
        // running, so a slow request is not taken for a failed one.
        const auto idle = api.getNumQueuedRequests() == 0 && !api.isThreadRunning() && !api.isTimerRunning();
        // The half second gives a new request time to start. The unsigned difference survives the
        // counter's wrap: from 4294967000 to 200 is 496 ms.
        if (idle && !checkFailed && juce::Time::getMillisecondCounter() - lastRequestTime > 500)
            checkFailed = true;
        // A service that is down is asked again only after a pause, not at every tick.
        if (idle && juce::Time::getMillisecondCounter() - lastRequestTime >= (juce::uint32) retryIntervalMs)
            requestVersions();
    }
    // Needed at each tick for the moving dots and the countdown.
    repaint();
}

void UpdatePanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &api)
        return;

    const auto tree = api.getLastTree();
    // An invalid tree leaves the versions and rows as they were; a valid tree without children
    // counts as a failed check.
    if (!tree.isValid())
        return;

    versions = tree;
    checkFailed = versions.getNumChildren() == 0;
    updateRows();
    repaint();
}

void UpdatePanel::updateRows()
{
    // Rows are matched by index and components are created only for new ones, so this can run on
    // every reply and resize. At width 500 a column is 115 wide, and row 2 lies at y 78.
    const auto c = columnWidth();
    for (int i = 0; i < versions.getNumChildren(); ++i)
    {
        const auto product = versions.getChild (i);
        const auto name = product.getProperty ("product").toString();
        const auto y = 34 + 22 * i;

        if (i == productLinks.size())
        {
            auto* link = productLinks.add (new ProductLink (name, AccountLinks::productPage (name)));
            link->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            addAndMakeVisible (link);
        }
        productLinks[i]->setBounds (20, y, (int) (c - 2.0f), 20);
        if (i == rowButtons.size())
        {
            auto* button = rowButtons.add (new juce::TextButton ("Download", "Download"));
            button->setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
            button->setToggleState (true, juce::dontSendNotification);
            button->setConnectedEdges (juce::Button::ConnectedOnLeft);
            button->addListener (this);
            addAndMakeVisible (button);
        }

        auto* button = rowButtons[i];
        // Without a usable address this is an empty File, for which existsAsFile() is false, so
        // the later tests need no extra check.
        const auto installer = product.hasProperty ("download")
                                   ? getUpdateFileForURL (juce::URL (product.getProperty ("download").toString()))
                                   : juce::File();
        const auto available = (float) product.getProperty ("version", 0.0);
        const auto installed = getInstalledVersion (name);

        if (isInstalled (name))
        {
            // Available 1.3 against installed 1.2 offers the update; equal versions fall to the
            // next branch, whose tolerance allows for float rounding.
            if (available > installed)
            {
                button->setButtonText ("Get Update");
                button->setColour (juce::TextButton::buttonColourId, juce::Colours::green);
                button->setColour (StyleColourIds::tone2, juce::Colours::yellowgreen);
                button->setToggleState (true, juce::dontSendNotification);
            }
            else if (std::abs (available - installed) < 1.0e-6f)
            {
                button->setButtonText ("Up To Date");
                button->setEnabled (false);
                button->setColour (StyleColourIds::tone2, juce::Colours::lightgrey);
                button->setColour (juce::TextButton::buttonColourId, juce::Colours::lightgrey);
                // The installer of the version in use is no longer needed.
                if (installer.existsAsFile())
                    installer.deleteFile();
            }
        }
        else if (installer.existsAsFile())
        {
            button->setButtonText ("Install");
            button->setColour (juce::TextButton::textColourOffId, findColour (StyleColourIds::accent));
        }
        else
        {
            button->setButtonText ("Download");
        }
        button->setBounds ((int) (3.0f * c + 20.0f), y, (int) (c - 2.0f), 20);
    }

    // The panel only grows: 21 products need 541 and fit in 550, while 22 need 563. The nested
    // resized() finds the height sufficient and ends there.
    const auto needed = 79 + 22 * versions.getNumChildren();
    if (needed > getHeight())
        setSize (getWidth(), needed);
}

void UpdatePanel::resized()
{
    if (versions.getNumChildren() > 0)
        updateRows();
}

void UpdatePanel::buttonClicked (juce::Button* button)
{
    // A button that is not in the array gives -1. The row index then picks the link whose address
    // is opened, whatever the caption says.
    const auto row = rowButtons.indexOf (dynamic_cast<juce::TextButton*> (button));
    if (row < 0 || row >= productLinks.size())
        return;

    AccountLinks::openInBrowser (productLinks[row]->getURL());
    setVisible (false);
}

void UpdatePanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto c = columnWidth();
    const auto text = findColour (StyleColourIds::text);

    if (versions.getNumChildren() == 0)
    {
        g.setColour (text);
        g.setFont (juce::Font (15.0f));
        if (checkFailed)
        {
            // Whole seconds, rounded down: 600 ms after the request, 29400 ms remain and 29 is
            // shown. An overdue retry shows 0.
            const auto left = juce::jmax (
                0, (int) (retryIntervalMs - (int) (juce::Time::getMillisecondCounter() - lastRequestTime)) / 1000);
            g.drawText ("Update check failed - retrying in " + juce::String (left) + " s", 0, 0, w, h,
                        juce::Justification::centred, true);
        }
        else
        {
            // One to four dots, changing every 250 ms: a counter of 1620 leaves 620, which gives
            // three.
            const auto n = (int) (juce::Time::getApproximateMillisecondCounter() % 1000) / 250 + 1;
            const auto dots = juce::String::repeatedString (".", n);
            g.drawText (dots + " Checking Online " + dots, 0, 0, w, h, juce::Justification::centred, true);
        }
    }

    g.setColour (text);
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Software", 20, 10, (int) c, 20, juce::Justification::centred, true);
    g.drawText ("Installed", (int) (20.0f + c), 10, (int) c, 20, juce::Justification::centred, true);
    g.drawText ("Available", (int) (20.0f + 2.0f * c), 10, (int) c, 20, juce::Justification::centred, true);

    g.setFont (juce::Font (15.0f));
    for (int i = 0; i < versions.getNumChildren(); ++i)
    {
        const auto product = versions.getChild (i);
        // Must match the row positions in updateRows(), or the cells drift away from their links
        // and buttons.
        const auto y = (float) (34 + 22 * i);
        const auto rowColour =
            findColour (StyleColourIds::background).withAlpha (0.9f).withRotatedHue (0.02f * (float) i);
        g.setColour (rowColour);
        // Three cells are filled; the fourth column belongs to the button. Each is 2 pixels
        // narrower than its column, which leaves the gaps.
        g.fillRect (20.0f, y, c - 2.0f, 20.0f);
        g.fillRect (20.0f + c, y, c - 2.0f, 20.0f);
        g.fillRect (20.0f + 2.0f * c, y, c - 2.0f, 20.0f);

        g.setColour (text);
        const auto name = product.getProperty ("product").toString();
        // A product that is not installed reads "0.00" here.
        g.drawText (versionText (getInstalledVersion (name)), juce::Rectangle<float> (20.0f + c, y, c - 2.0f, 20.0f),
                    juce::Justification::centred, true);
        g.drawText (versionText ((float) product.getProperty ("version", 0.0)),
                    juce::Rectangle<float> (20.0f + 2.0f * c, y, c - 2.0f, 20.0f), juce::Justification::centred, true);
    }
}
