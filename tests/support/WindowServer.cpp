/*
 * Plays the user at an X display: it moves the pointer, clicks, types, reads pixels back from the
 * screen, and asks where windows are and how they stack. Connection loads Xlib and XTest at run
 * time and opens a display connection of its own, apart from the toolkit's. Input methods inject
 * an event, sync so that the server has taken it, then pump so that the application can react
 * before the next one. The last pointer position is remembered between calls as the start of the
 * next move. Check isOpen() before sending input or reading the screen.
 */
#include "support/WindowServer.h"

#include "support/TestHelpers.h"

#include <dlfcn.h>

// After the toolkit's headers: Xlib defines names (None, Bool, Status) that they use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace cantrel::test
{
// Owns the two library handles, the functions looked up in them and the display. A non-null
// display means that every function below was found, so the methods test that one pointer alone.
struct WindowServer::Connection
{
    Connection()
    {
        x11 = ::dlopen ("libX11.so.6", RTLD_LAZY);
        xtest = ::dlopen ("libXtst.so.6", RTLD_LAZY);
        // Either library missing leaves the display null, which isOpen() reports as false instead
        // of the test program failing to load.
        if (x11 == nullptr || xtest == nullptr)
            return;
        find (x11, "XOpenDisplay", open);
        find (x11, "XCloseDisplay", close);
        find (x11, "XSync", sync);
        find (x11, "XFree", free);
        find (x11, "XDefaultRootWindow", rootOf);
        find (x11, "XGetImage", getImage);
        find (x11, "XQueryExtension", queryExtension);
        find (x11, "XQueryTree", queryTree);
        find (x11, "XStringToKeysym", keysymOf);
        find (x11, "XKeysymToKeycode", keycodeOf);
        find (x11, "XInternAtom", internAtom);
        find (x11, "XGetSelectionOwner", selectionOwner);
        find (x11, "XDefaultScreen", defaultScreen);
        find (x11, "XTranslateCoordinates", translate);
        find (x11, "XGetWindowAttributes", attributesOf);
        find (x11, "XCreateSimpleWindow", createWindow);
        find (x11, "XDestroyWindow", destroyWindow);
        find (x11, "XMapRaised", mapRaised);
        find (x11, "XSetWMHints", setHints);
        find (x11, "XSetWMNormalHints", setNormalHints);
        find (x11, "XStoreName", storeName);
        find (xtest, "XTestFakeMotionEvent", fakeMotion);
        find (xtest, "XTestFakeButtonEvent", fakeButton);
        find (xtest, "XTestFakeKeyEvent", fakeKey);
        // All or nothing: one missing symbol means no display is opened. A function added to this
        // table needs its pointer, its find() line and a test here. Opening with a null name takes
        // the display from the DISPLAY variable.
        if (open != nullptr && close != nullptr && sync != nullptr && free != nullptr && rootOf != nullptr
            && getImage != nullptr && queryExtension != nullptr && queryTree != nullptr && keysymOf != nullptr
            && keycodeOf != nullptr && internAtom != nullptr && selectionOwner != nullptr && defaultScreen != nullptr
            && translate != nullptr && attributesOf != nullptr && createWindow != nullptr && destroyWindow != nullptr
            && mapRaised != nullptr && setHints != nullptr && setNormalHints != nullptr && storeName != nullptr
            && fakeMotion != nullptr && fakeButton != nullptr && fakeKey != nullptr)
            display = open (nullptr);
    }

    // The display is closed first, because the function that closes it lives in the library
    // unloaded last. XTest goes before Xlib, on which it is built.
    ~Connection()
    {
        if (display != nullptr)
            close (display);
        if (xtest != nullptr)
            ::dlclose (xtest);
        if (x11 != nullptr)
            ::dlclose (x11);
    }

    // The pointer's declared type supplies the cast, and a symbol that is not found leaves it
    // null. Nothing checks the signature, so each declaration below must match the Xlib or XTest
    // prototype exactly.
    template <typename Function>
    static void find (void* library, const char* name, Function& f)
    {
        f = reinterpret_cast<Function> (::dlsym (library, name));
    }

    void* x11 = nullptr;
    void* xtest = nullptr;
    ::Display* display = nullptr;
    ::Display* (*open) (const char*) = nullptr;
    int (*close) (::Display*) = nullptr;
    int (*sync) (::Display*, Bool) = nullptr;
    int (*free) (void*) = nullptr;
    ::Window (*rootOf) (::Display*) = nullptr;
    XImage* (*getImage) (::Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    Bool (*queryExtension) (::Display*, const char*, int*, int*, int*) = nullptr;
    Status (*queryTree) (::Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned int*) = nullptr;
    KeySym (*keysymOf) (const char*) = nullptr;
    KeyCode (*keycodeOf) (::Display*, KeySym) = nullptr;
    Atom (*internAtom) (::Display*, const char*, Bool) = nullptr;
    ::Window (*selectionOwner) (::Display*, Atom) = nullptr;
    int (*defaultScreen) (::Display*) = nullptr;
    Bool (*translate) (::Display*, ::Window, ::Window, int, int, int*, int*, ::Window*) = nullptr;
    Status (*attributesOf) (::Display*, ::Window, XWindowAttributes*) = nullptr;
    ::Window (*createWindow) (::Display*, ::Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                              unsigned long) = nullptr;
    int (*destroyWindow) (::Display*, ::Window) = nullptr;
    int (*mapRaised) (::Display*, ::Window) = nullptr;
    int (*setHints) (::Display*, ::Window, XWMHints*) = nullptr;
    void (*setNormalHints) (::Display*, ::Window, XSizeHints*) = nullptr;
    int (*storeName) (::Display*, ::Window, const char*) = nullptr;
    int (*fakeMotion) (::Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton) (::Display*, unsigned int, Bool, unsigned long) = nullptr;
    int (*fakeKey) (::Display*, unsigned int, Bool, unsigned long) = nullptr;
};

WindowServer::WindowServer()
    : x (std::make_unique<Connection>())
{
}

// Defined here, where Connection is a complete type, as the unique_ptr needs in order to delete
// it.
WindowServer::~WindowServer() = default;

bool WindowServer::isOpen() const { return x->display != nullptr; }

// Needs an open display.
bool WindowServer::composites()
{
    // The extension is there on any default server; what composites is a compositing manager, and the one that
    // runs owns this selection for the screen.
    x->sync (x->display, False);
    // The selection is named by screen number: screen 0 gives "_NET_WM_CM_S0". Interning with
    // False creates the atom when nobody has used the name, and it then simply has no owner.
    const auto name = "_NET_WM_CM_S" + juce::String (x->defaultScreen (x->display));
    const auto selection = x->internAtom (x->display, name.toRawUTF8(), False);
    return selection != 0 && x->selectionOwner (x->display, selection) != 0;
}

// Returns physical pixels relative to the root window, or an empty rectangle without a display or
// a peer.
juce::Rectangle<int> WindowServer::whereIs (juce::Component& component)
{
    auto* peer = component.getPeer();
    if (x->display == nullptr || peer == nullptr)
        return {};

    x->sync (x->display, False);
    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    int left = 0, top = 0;
    ::Window child = 0;
    // Translating the window's own origin to the root gives its true place, even when a window
    // manager has put it inside a frame.
    if (x->translate (x->display, window, x->rootOf (x->display), 0, 0, &left, &top, &child) == False)
        return {};

    // Inside its window the component is where the toolkit laid it out; the window is where the server has it.
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    // The toolkit's logical units are scaled to pixels and rounded outwards. At scale 1.5, (10,
    // 10) sized 101 x 20 becomes (15, 15) sized 151.5 x 30, then 152 wide; with the window at
    // (100, 50) the result starts at (115, 65).
    const auto inWindow = peer->getComponent().getLocalArea (&component, component.getLocalBounds()).toFloat() * scale;
    return inWindow.getSmallestIntegerContainer() + juce::Point<int> (left, top);
}

// The window is made on this object's own connection, so to the server and the window manager it
// belongs to a different client from the toolkit's windows. Returns 0 when it could not be made;
// otherwise pass the id to closeStrangerWindow().
unsigned long WindowServer::openStrangerWindow (juce::Rectangle<int> wanted)
{
    if (x->display == nullptr)
        return 0;
    const auto root = x->rootOf (x->display);
    const auto window = x->createWindow (x->display, root, wanted.getX(), wanted.getY(), (unsigned) wanted.getWidth(),
                                         (unsigned) wanted.getHeight(), 0, 0, 0x707070);
    if (window == 0)
        return 0;
    x->storeName (x->display, window, "another application");
    // The input hint tells the window manager that this window wants keyboard focus. Both sets of
    // hints must be in place before the window is mapped, since that is when a manager reads them.
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    x->setHints (x->display, window, &hints);
    XSizeHints size{};
    // Marks the position and size as the user's choice, which window managers respect more readily
    // than a program's request.
    size.flags = USPosition | USSize;
    size.x = wanted.getX();
    size.y = wanted.getY();
    size.width = wanted.getWidth();
    size.height = wanted.getHeight();
    x->setNormalHints (x->display, window, &size);
    x->mapRaised (x->display, window);
    x->sync (x->display, False);

    // The window manager frames and maps it in its own time.
    pumpUntil (
        [&]
        {
            XWindowAttributes attributes{};
            x->sync (x->display, False);
            // IsViewable requires the ancestors to be mapped too, so a window whose frame is not
            // yet shown does not count.
            return x->attributesOf (x->display, window, &attributes) != 0 && attributes.map_state == IsViewable;
        },
        3000);
    // The id comes back even if the window did not become viewable within the wait.
    return (unsigned long) window;
}

juce::Rectangle<int> WindowServer::whereIs (unsigned long window)
{
    // The size comes from the attributes, but their x and y are relative to the parent, which may
    // be the manager's frame. The position is therefore translated to the root.
    XWindowAttributes attributes{};
    int left = 0, top = 0;
    ::Window child = 0;
    x->sync (x->display, False);
    if (x->display == nullptr || window == 0 || x->attributesOf (x->display, (::Window) window, &attributes) == 0
        || x->translate (x->display, (::Window) window, x->rootOf (x->display), 0, 0, &left, &top, &child) == False)
        return {};
    return {left, top, attributes.width, attributes.height};
}

// An id of 0 is ignored, so the result of a failed openStrangerWindow() can be passed on. The
// pause lets the application handle the change in what is exposed or focused.
void WindowServer::closeStrangerWindow (unsigned long window)
{
    if (x->display == nullptr || window == 0)
        return;
    x->destroyWindow (x->display, (::Window) window);
    x->sync (x->display, False);
    pumpFor (50);
}

// Reads the root window, so the result is what the screen shows there, whichever window drew it.
// The area must lie wholly on the screen, or XGetImage raises a protocol error.
std::vector<juce::uint32> WindowServer::read (juce::Rectangle<int> area)
{
    x->sync (x->display, False);
    auto* image = x->getImage (x->display, x->rootOf (x->display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                               (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    // Pixels run row by row: in an area 100 wide, column 3 of row 2 is at index 203. The mask
    // keeps the low 24 bits, so unused high bits cannot upset a comparison. XGetPixel and
    // XDestroyImage are macros that call through the image itself, so they need no entry in
    // Connection.
    std::vector<juce::uint32> pixels;
    pixels.reserve ((size_t) area.getWidth() * (size_t) area.getHeight());
    for (int row = 0; row < area.getHeight(); ++row)
        for (int column = 0; column < area.getWidth(); ++column)
            pixels.push_back ((juce::uint32) XGetPixel (image, column, row) & 0xffffffu);
    XDestroyImage (image);
    return pixels;
}

// Moves in six steps so that the application sees a path of motion events, not one jump. Targets
// are in physical pixels.
void WindowServer::moveTo (juce::Point<int> target)
{
    constexpr int steps = 6;
    for (int i = 1; i <= steps; ++i)
    {
        // Multiplying before dividing makes the last step land exactly: from 0 to 100 the stops
        // are 16, 33, 50, 66, 83 and 100.
        const auto at = pointer + (target - pointer) * i / steps;
        // Screen -1 means the one the pointer is on. The last argument is a delay, and CurrentTime
        // is 0, so the event goes out at once.
        x->fakeMotion (x->display, -1, at.x, at.y, CurrentTime);
        x->sync (x->display, False);
        pumpFor (15);
    }
    pointer = target;
}

void WindowServer::moveOnto (juce::Component& component, juce::Rectangle<int> area)
{
    // The global point is in logical units while moveTo() takes pixels: (120, 40) at scale 1.5
    // becomes (180, 60).
    const auto centre = component.localPointToGlobal (area.getCentre().toFloat());
    moveTo ((centre * juce::Desktop::getInstance().getGlobalScaleFactor()).roundToInt());
}

// Jumps in a single event to a spot near the lower left corner, so no hover is set off along the
// way. On a 1920 x 1080 display at the origin that is (10, 1070).
void WindowServer::park()
{
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    pointer = {screen.getX() + 10, screen.getBottom() - 10};
    x->fakeMotion (x->display, -1, pointer.x, pointer.y, CurrentTime);
    x->sync (x->display, False);
    pumpFor (15);
}

// The button acts wherever the pointer already is, so move it first. Press and release are pumped
// separately, which lets the application show and handle the pressed state.
void WindowServer::click (unsigned int button)
{
    for (const auto down : {True, False})
    {
        x->fakeButton (x->display, button, down, CurrentTime);
        x->sync (x->display, False);
        pumpFor (80);
    }
}

// Shorter pauses than two calls of click() would leave: the second press follows the first after
// two waits of 40 instead of two of 80, to stay within the double-click time.
void WindowServer::doubleClick (unsigned int button)
{
    for (int i = 0; i < 2; ++i)
        for (const auto down : {True, False})
        {
            x->fakeButton (x->display, button, down, CurrentTime);
            x->sync (x->display, False);
            pumpFor (40);
        }
    pumpFor (80);
}

void WindowServer::press (const juce::String& keyName)
{
    key (keyName, true);
    key (keyName, false);
}

void WindowServer::type (const juce::String& text)
{
    // The keys of a US layout, Xvfb's own: the signs that need no name of their own are typed by their key.
    struct Sign
    {
        juce::juce_wchar sign;
        const char* key;
        bool shifted;
    };
    // Any other sign is passed on as its own key name, which works for letters and digits. A sign
    // whose key name is a word needs an entry here.
    static const Sign signs[] = {{' ', "space", false}, {'@', "at", true},         {'.', "period", false},
                                 {'-', "minus", false}, {'_', "underscore", true}, {',', "comma", false},
                                 {'/', "slash", false}};
    // Upper and lower case share one key, so Shift makes the difference: "A" sends Shift_L down, A
    // down, A up, Shift_L up. For "@" the table supplies the name "at" and the Shift.
    for (auto c : text)
    {
        auto name = juce::String::charToString (c);
        bool shifted = juce::CharacterFunctions::isUpperCase (c);
        for (const auto& s : signs)
            if (s.sign == c)
            {
                name = s.key;
                shifted = s.shifted;
            }
        if (shifted)
            key ("Shift_L", true);
        press (name);
        if (shifted)
            key ("Shift_L", false);
    }
}

// Turns an X key name into a key symbol, then into the code of the key that carries it in the
// server's layout. Names are case-sensitive, as in "Shift_L". A key sent down stays held until it
// is sent up.
void WindowServer::key (const juce::String& name, bool down)
{
    const auto code = x->keycodeOf (x->display, x->keysymOf (name.toRawUTF8()));
    x->fakeKey (x->display, code, down ? True : False, CurrentTime);
    x->sync (x->display, False);
    pumpFor (15);
}

// Gives the window's place in the stacking order, 0 being the bottom, so of two windows the one
// with the higher number is in front. Returns -1 without a display or a peer, or when a query
// fails. Compare places only while the stack is unchanged, since they count all the root's
// children.
int WindowServer::placeOf (juce::ComponentPeer* peer)
{
    if (x->display == nullptr || peer == nullptr)
        return -1;

    auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    ::Window root = 0;
    // A window manager may have wrapped the window in frames, and only the outermost is a child of
    // the root. The climb ends there, leaving in window the one to look for.
    for (;;)
    {
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (x->queryTree (x->display, window, &root, &parent, &children, &count) == 0)
            return -1;
        // Xlib allocates this list on each query, and the climb needs only the parent.
        if (children != nullptr)
            x->free (children);
        if (parent == root || parent == 0)
            break;
        window = parent;
    }

    ::Window unusedRoot = 0, unusedParent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (x->queryTree (x->display, root, &unusedRoot, &unusedParent, &children, &count) == 0)
        return -1;
    int place = -1;
    // XQueryTree lists children from bottom to top, so the index is the place.
    for (unsigned int i = 0; i < count; ++i)
        if (children[i] == window)
            place = (int) i;
    if (children != nullptr)
        x->free (children);
    return place;
}
} // namespace cantrel::test
