#pragma once

// The screen and the pointer as the window server holds them, for tests that press with the real pointer and
// read back what the server shows. Include it last: the window system's declarations define names (None, Bool,
// Status) that the toolkit's headers use.

#include "EditorTestWorld.h"

#include <dlfcn.h>
#include <functional>
#include <vector>

// Xlib's screen record would clash with the editor's overlay class of the same name.
#define Screen XlibScreen
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Screen
// The toolkit's key class, which the tests use, shares its name with a window-system event number.
#undef KeyPress
#undef KeyRelease

namespace editor_test
{
/** The screen and the pointer as the window server holds them, through a connection of the test's own.
    libX11 and the server's test extension library are opened at run time, as the toolkit opens libX11. */
class Desk
{
public:
    Desk()
    {
        x11 = ::dlopen ("libX11.so.6", RTLD_LAZY);
        xtest = ::dlopen ("libXtst.so.6", RTLD_LAZY);
        if (x11 == nullptr || xtest == nullptr)
            return;
        find (x11, "XOpenDisplay", open);
        find (x11, "XCloseDisplay", close);
        find (x11, "XSync", sync);
        find (x11, "XDefaultRootWindow", rootOf);
        find (x11, "XGetImage", getImage);
        find (xtest, "XTestFakeMotionEvent", fakeMotion);
        find (xtest, "XTestFakeButtonEvent", fakeButton);
        find (x11, "XQueryExtension", queryExtension);
        if (open != nullptr && close != nullptr && sync != nullptr && rootOf != nullptr && getImage != nullptr
            && fakeMotion != nullptr && fakeButton != nullptr && queryExtension != nullptr)
            display = open (nullptr);
    }

    ~Desk()
    {
        if (display != nullptr)
            close (display);
        if (xtest != nullptr)
            ::dlclose (xtest);
        if (x11 != nullptr)
            ::dlclose (x11);
    }

    bool isOpen() const { return display != nullptr; }

    /** Whether the server composites its windows: it then keeps each window's picture off screen and puts back
        what a closed menu covered by itself, without asking the window underneath to paint. */
    bool composites()
    {
        int opcode = 0, event = 0, error = 0;
        return queryExtension (display, "Composite", &opcode, &event, &error) != False;
    }

    /** The pixels of the area (screen coordinates), row by row, as 0xRRGGBB; empty when it cannot be read. */
    std::vector<juce::uint32> read (juce::Rectangle<int> area)
    {
        sync (display, False);
        auto* image = getImage (display, rootOf (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};
        std::vector<juce::uint32> pixels;
        pixels.reserve ((size_t) area.getWidth() * (size_t) area.getHeight());
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                pixels.push_back ((juce::uint32) XGetPixel (image, x, y) & 0xffffffu);
        XDestroyImage (image);
        return pixels;
    }

    /** Moves the pointer there in a few steps, as a hand does, letting the toolkit see each. */
    void moveTo (juce::Point<int> target)
    {
        constexpr int steps = 6;
        for (int i = 1; i <= steps; ++i)
        {
            const auto at = pointer + (target - pointer) * i / steps;
            fakeMotion (display, -1, at.x, at.y, CurrentTime);
            sync (display, False);
            cantrel::test::pumpFor (15);
        }
        pointer = target;
    }

    /** Presses and releases a button where the pointer is. */
    void click (unsigned int button)
    {
        for (const auto down : {True, False})
        {
            fakeButton (display, button, down, CurrentTime);
            sync (display, False);
            cantrel::test::pumpFor (80);
        }
    }

private:
    template <typename Function>
    static void find (void* library, const char* name, Function& f)
    {
        f = reinterpret_cast<Function> (::dlsym (library, name));
    }

    void* x11 = nullptr;
    void* xtest = nullptr;
    ::Display* display = nullptr;
    juce::Point<int> pointer{10, 1190};
    ::Display* (*open) (const char*) = nullptr;
    int (*close) (::Display*) = nullptr;
    int (*sync) (::Display*, Bool) = nullptr;
    ::Window (*rootOf) (::Display*) = nullptr;
    XImage* (*getImage) (::Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    int (*fakeMotion) (::Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton) (::Display*, unsigned int, Bool, unsigned long) = nullptr;
    Bool (*queryExtension) (::Display*, const char*, int*, int*, int*) = nullptr;
};

inline bool far (juce::uint32 p, juce::uint32 q)
{
    for (int shift : {0, 8, 16})
        if (std::abs ((int) ((p >> shift) & 0xff) - (int) ((q >> shift) & 0xff)) > 8)
            return true;
    return false;
}

/** The first component on the desktop, in any window, that `matches`. */
inline juce::Component* findOnDesktop (const std::function<bool (juce::Component&)>& matches)
{
    std::function<juce::Component*(juce::Component&)> walk = [&] (juce::Component& c) -> juce::Component*
    {
        if (c.isShowing() && matches (c))
            return &c;
        for (auto* child : c.getChildren())
            if (auto* found = walk (*child))
                return found;
        return nullptr;
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* found = walk (*desktop.getComponent (i)))
            return found;
    return nullptr;
}

} // namespace editor_test
