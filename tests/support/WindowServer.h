#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace cantrel::test
{
/** The pointer, the keyboard and the screen as the window server holds them, through a connection of the test's
    own: presses and keys go through the server's test extension, so the toolkit reads them from the display as
    it reads a person's, and what the server shows is read back from its screen. libX11 and the extension's
    library are opened at run time, as the toolkit opens libX11; Xlib's header stays out of this one, since its
    names (Screen, None, Bool, KeyPress) clash with the toolkit's and the editor's. Coordinates are the server's
    own pixels. Message thread. */
class WindowServer
{
public:
    WindowServer();
    ~WindowServer();

    /** Whether the display and its test extension could be reached; nothing else works without them. */
    bool isOpen() const;

    /** Whether a compositing manager runs on the display: the server then keeps each window's picture off screen
        and puts back what a closed menu covered by itself, without asking the window underneath to paint. */
    bool composites();

    /** Where the server shows the component (in its peer's window): its area in the server's pixels; empty when
        the component has no window. */
    juce::Rectangle<int> whereIs (juce::Component& component);

    /** Where the server shows a window opened with openStrangerWindow, its frame left out. */
    juce::Rectangle<int> whereIs (unsigned long window);

    /** Maps a plain window of another client (this connection's), as another application's window, asking the
        window manager for the area; returns its id once it is viewable, 0 when it could not be made. */
    unsigned long openStrangerWindow (juce::Rectangle<int> wanted);

    /** Destroys a window opened with openStrangerWindow. */
    void closeStrangerWindow (unsigned long window);

    /** The pixels of the area, row by row, as 0xRRGGBB; empty when it cannot be read. */
    std::vector<juce::uint32> read (juce::Rectangle<int> area);

    /** Moves the pointer there in a few steps, as a hand does, letting the toolkit see each. */
    void moveTo (juce::Point<int> target);

    /** Moves the pointer onto the centre of the area of the component (its own coordinates). */
    void moveOnto (juce::Component& component, juce::Rectangle<int> area);

    /** Leaves the pointer in the main display's lower left corner, off the windows the tests put up. */
    void park();

    /** Presses and releases a button where the pointer is. */
    void click (unsigned int button = 1);

    /** Two presses and releases in quick succession, well within the toolkit's double-click time. */
    void doubleClick (unsigned int button = 1);

    /** Presses and releases one key by its name ("Return", "End", "a"). */
    void press (const juce::String& keyName);

    /** Types the text key by key (ASCII letters, digits, spaces and the signs of an e-mail address), with the
        shift key where the sign needs it. */
    void type (const juce::String& text);

    /** The place, in the stacking of the root's children (bottom first), of the top-level window that holds the
        peer's window (its frame, for a window the window manager decorates); -1 when it cannot be found. */
    int placeOf (juce::ComponentPeer* peer);

private:
    void key (const juce::String& name, bool down);

    struct Connection;
    std::unique_ptr<Connection> x;
    juce::Point<int> pointer{10, 1190};
};

/** Whether two 0xRRGGBB pixels differ by more than a rounding in any channel. */
inline bool far (juce::uint32 p, juce::uint32 q)
{
    for (int shift : {0, 8, 16})
        if (std::abs ((int) ((p >> shift) & 0xff) - (int) ((q >> shift) & 0xff)) > 8)
            return true;
    return false;
}
} // namespace cantrel::test
