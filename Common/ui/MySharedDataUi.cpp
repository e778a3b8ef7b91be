// The shared data's UI side: the default look-and-feel and the display that parameters and the web client tell
// the user through.

#include "online/API_Adaptor.h"
#include "parameters/ParamNotices.h"
#include "shared/MySharedData.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

void MySharedData::installNotices()
{
    ParamNotices::install (&DisplayWindow::showMessage);
    API_Adaptor::setMessagePresenter (displayMessageWindow);
}

void MySharedData::refreshStyleSheet()
{
    if (isRunningInValidationTool())
        return;

    // The style sheet becomes the framework's default look-and-feel here, created when the current
    // default is not one already. The framework deletes it at shutdown.
    if (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()) == nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel (new StyleSheet());
}
