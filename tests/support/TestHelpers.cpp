#include "support/TestHelpers.h"

#include "online/WebApiSettings.h"
#include "ui/DisplayWindow.h"

namespace
{
// A sanitizer build runs the same code several times slower: a wait for something that does happen grows
// with it, so that only what never happens fails there.
constexpr juce::uint32 deadlineScale =
#if defined(__SANITIZE_THREAD__)
    10;
#elif defined(__SANITIZE_ADDRESS__)
    3;
#else
    1;
#endif
} // namespace

namespace cantrel::test
{
void useClosedWebRoots() { WebApiSettings::setRoots ("http://127.0.0.1:9/API/", "http://127.0.0.1:9/"); }

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs * deadlineScale;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pumpFor (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

void closeToasts() { DisplayWindow::closeAll(); }

juce::File testHome() { return juce::File ("~"); }

juce::File saveScreenshot (juce::Component& component, const juce::String& name)
{
    // The build folder is the nearest folder above the test executable that holds the CMake cache.
    auto buildDir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    while (!buildDir.getChildFile ("CMakeCache.txt").existsAsFile() && buildDir.getParentDirectory() != buildDir)
        buildDir = buildDir.getParentDirectory();
    const auto folder = buildDir.getChildFile ("screenshots");
    const auto file = folder.getChildFile (name + ".png");
    if (component.getWidth() <= 0 || component.getHeight() <= 0 || !folder.createDirectory())
        return file;

    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}
} // namespace cantrel::test
