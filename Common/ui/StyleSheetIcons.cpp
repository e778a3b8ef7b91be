/*
 * Builds vector icons into the StyleSheet's DrawablePath members and hands out pointers to them,
 * by filter type or as a named list. Small helpers turn point lists into paths and set path,
 * stroke and fill in one step; buildIcons then works through groups of related icons, reusing or
 * transforming a path where shapes are shared. The palette and the style colours have to be in
 * place before buildIcons runs, since it reads both. A rebuild changes the members in place, so
 * pointers handed out earlier stay valid and show the new look.
 */
#include "ui/StyleSheet.h"

// The icon set. Each icon is a path in a small local box (mostly about 20 x 20 units) with a stroke
// and a fill; users scale it into their own area. Icons built from one shape share the path. Icons
// coloured from the palette (P2, P8, style colour 10020) follow every new seed, since buildColors
// calls buildIcons. To add an icon: declare the member in StyleSheet.h, build it here and list it
// in getAllIcons.

using juce::Colour;
namespace Colours = juce::Colours;
using juce::Line;
using juce::Path;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// JUCE measures arc angles clockwise from the top, so 0 is twelve o'clock, 90 is three o'clock and
// -45 is the upper left.
float degrees (float d) { return juce::degreesToRadians (d); }

// Some callers pass the icon's own getFill() as the fill. That leaves the fill as it was and
// changes just the path and the stroke.
void setIcon (juce::DrawablePath& icon, const Path& path, const juce::FillType& stroke, float strokeWidth,
              const juce::FillType& fill)
{
    icon.setPath (path);
    icon.setStrokeFill (stroke);
    icon.setStrokeThickness (strokeWidth);
    icon.setFill (fill);
}

// Leaving out the fill gives an outline icon, because the default is fully transparent.
void setIcon (juce::DrawablePath& icon, const Path& path, Colour stroke, float strokeWidth,
              Colour fill = Colours::transparentBlack)
{
    setIcon (icon, path, juce::FillType (stroke), strokeWidth, juce::FillType (fill));
}

// Builds lines without thickness, which show through the icon's stroke. Open by default; closed
// adds the edge back to the first point. An empty list gives an empty path.
Path polyline (std::initializer_list<juce::Point<float>> points, bool closed = false)
{
    Path p;
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    if (closed)
        p.closeSubPath();
    return p;
}

// Unlike polyline, this adds each segment as a thin rectangle of the given width, so the result
// has an area and shows with a fill alone. The list needs at least one point, since the first is
// read unconditionally; to close a shape, repeat its first point at the end.
void addSegments (Path& p, std::initializer_list<juce::Point<float>> points, float width)
{
    auto previous = *points.begin();
    for (auto it = points.begin() + 1; it != points.end(); ++it)
    {
        p.addLineSegment ({previous, *it}, width);
        previous = *it;
    }
}

// A cubic from the bottom (y 20) at x0 to the top (y 0) at x1: the flank of a filter response.
void addFlank (Path& p, float x0, float x1)
{
    // The path must already stand at (x0, 20), as only the curve is added here. Control points at
    // the thirds, level with their ends, make the flank leave and arrive flat: from 7.5 to 18.75
    // they lie at x 11.25 and 15.
    const auto dx = x1 - x0;
    p.cubicTo (x0 + dx / 3.0f, 20.0f, x0 + 2.0f * dx / 3.0f, 0.0f, x1, 0.0f);
}

// verticalFlip maps y to its argument minus y, hence the doubling: about y 10, a point at 20 moves
// to 0 and one at 10 stays.
Path mirroredAboutY (const Path& p, float y)
{
    auto copy = p;
    copy.applyTransform (juce::AffineTransform::verticalFlip (2.0f * y));
    return copy;
}

// Positive angles turn clockwise on screen, as y points down. The argument is left alone, so one
// source path can serve several icons.
Path rotated (const Path& p, float radians, float cx, float cy)
{
    auto copy = p;
    copy.applyTransform (juce::AffineTransform::rotation (radians, cx, cy));
    return copy;
}
} // namespace

// Can be run again at any time: each icon is overwritten rather than appended to. The inner blocks
// only limit the scope of the paths, so the same local name, such as forward, can mean different
// shapes in different blocks.
void StyleSheet::buildIcons()
{
    const auto& p = palette;
    // The palette needs at least nine entries. These are copies, so the lambda further down can
    // capture p8 by value.
    const auto p2 = p[2], p8 = p[8];
    const auto none = Colours::transparentBlack;

    {
        Path power;
        // Running from -45 to -315 degrees goes anticlockwise through the bottom and leaves a 90
        // degree gap at the top, which the vertical stroke drops through.
        power.addArc (0.0f, 0.0f, 10.0f, 10.0f, degrees (-45.0f), degrees (-315.0f), true);
        power.startNewSubPath (5.0f, -0.5f);
        power.lineTo (5.0f, 4.0f);
        setIcon (powerOffIcon, power, Colours::grey, 1.0f);
        setIcon (powerOnIcon, power, Colours::gold, 1.0f);
    }

    setIcon (liveIcon, polyline ({{5, 0}, {0, 8}, {6, 8}, {0, 16}}, true), Colours::lightblue, 2.0f,
             Colours::lightblue.withAlpha (0.3f));

    {
        Path circle;
        // One circle serves both record states; only the fill changes, from half-transparent dark
        // red to solid red.
        circle.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
        setIcon (recordIcon, circle, Colours::darkred, 4.0f, Colours::darkred.withAlpha (0.5f));
        setIcon (recordOnIcon, circle, Colours::darkred, 4.0f, Colours::red);

        Path big;
        big.addEllipse (0.0f, 0.0f, 45.0f, 45.0f);
        setIcon (bigCircleIcon, big, Colours::lightblue.withAlpha (0.75f), 8.0f, Colours::blue.withAlpha (0.5f));
        setIcon (bigCircleOnIcon, big, Colours::lightblue, 8.0f, Colours::blue);
    }

    {
        // Only the top sheet is a closed rhombus. The two lower ones are open chevrons, 5 units
        // apart, that show just the front edges of the sheets beneath.
        auto layers = polyline ({{10, 0}, {0, 5}, {10, 10}, {20, 5}}, true);
        layers.addPath (polyline ({{0, 10}, {10, 15}, {20, 10}}));
        layers.addPath (polyline ({{0, 15}, {10, 20}, {20, 15}}));
        setIcon (layersIcon, layers, Colours::darkred, 2.0f, Colours::red.withAlpha (0.5f));
    }

    {
        auto play = polyline ({{0, 0}, {0, 40}, {35, 20}}, true);
        setIcon (playIcon, play, Colours::green, 3.0f, Colours::darkgreen);
        setIcon (playOnIcon, play, Colours::green, 3.0f, Colours::lightgreen);
        setIcon (playOutlineIcon, play, Colours::lightgrey, 3.0f);

        // The copy must be taken before the bar is added, so that the play icons keep the plain
        // triangle.
        auto forward = play;
        forward.addPath (polyline ({{35, 0}, {35, 40}}));
        setIcon (skipForwardIcon, forward, Colours::green, 5.0f);

        // Drawn from its own points, not mirrored from the forward icon: the tip stops 5 units
        // short of the bar, which makes the box 40 wide instead of 35. A change to one shape has
        // to be made in the other by hand.
        auto back = polyline ({{40, 0}, {40, 40}, {5, 20}}, true);
        back.addPath (polyline ({{0, 0}, {0, 40}}));
        setIcon (skipBackIcon, back, Colours::green, 5.0f);
    }

    {
        // The lines have no area, so the stroke forms the bars: 5 wide at x 5 and 15, they cover
        // 2.5 to 7.5 and 12.5 to 17.5.
        auto pause = polyline ({{5, 0}, {5, 20}});
        pause.addPath (polyline ({{15, 0}, {15, 20}}));
        setIcon (pauseIcon, pause, p8, 5.0f);

        Path stop;
        stop.addRectangle (0.0f, 0.0f, 16.0f, 16.0f);
        setIcon (stopIcon, stop, Colours::blue, 3.0f, Colours::darkblue);
        setIcon (stopOnIcon, stop, Colours::skyblue, 3.0f, Colours::blue);

        // With the default non-zero winding the inner circle is no hole: the fill covers the whole
        // disc and the inner ring shows only as a stroke.
        Path rings;
        rings.addEllipse (0.0f, 0.0f, 16.0f, 16.0f);
        rings.addEllipse (4.0f, 4.0f, 8.0f, 8.0f);
        setIcon (ringsIcon, rings, Colours::darkgoldenrod, 1.0f, Colours::goldenrod);

        auto cross = polyline ({{0, 0}, {20, 20}});
        cross.addPath (polyline ({{20, 0}, {0, 20}}));
        setIcon (crossIcon, cross, Colours::red, 3.0f);
    }

    {
        // The open tray is shared by both transfer icons. They differ only in the direction of the
        // arrow's line, as addArrow puts the head at the line's end.
        auto tray = polyline ({{0, 7}, {0, 10}, {10, 10}, {10, 7}});
        auto download = tray;
        download.addArrow ({5.0f, 0.0f, 5.0f, 7.0f}, 1.0f, 2.0f, 1.5f);
        setIcon (downloadIcon, download, Colours::white, 1.0f);

        auto upload = tray;
        upload.addArrow ({5.0f, 7.0f, 5.0f, 0.0f}, 1.0f, 2.0f, 1.5f);
        setIcon (uploadIcon, upload, Colours::white, 1.0f);

        // A quarter turn anticlockwise about the centre moves the arrow tip from (5, 7) to (7, 5),
        // so down becomes right. The half turn in the next call then makes it point left.
        auto right = rotated (download, -pi / 2.0f, 5.0f, 5.0f);
        setIcon (trayArrowRightIcon, right, Colours::green, 0.0f);
        setIcon (trayArrowLeftIcon, rotated (right, pi, 5.0f, 5.0f), Colours::yellowgreen, 0.0f);
    }

    {
        auto folder = polyline ({{0, 3}, {3, 0}, {8, 0}, {11, 3}, {20, 3}, {20, 20}, {0, 20}}, true);
        setIcon (folderIcon, folder, Colours::white, 1.5f);

        auto newFolder = folder;
        // The plus is made of rectangles 1.5 thick that are themselves outlined by the 1.5 stroke,
        // so each bar appears 3 units thick.
        newFolder.addLineSegment ({5.0f, 12.0f, 15.0f, 12.0f}, 1.5f);
        newFolder.addLineSegment ({10.0f, 7.0f, 10.0f, 17.0f}, 1.5f);
        setIcon (newFolderIcon, newFolder, Colours::white, 1.5f);

        // The outline cuts off the top right corner from (7, 0) to (10, 3); the second path draws
        // the folded flap there.
        auto document = polyline ({{0, 0}, {7, 0}, {10, 3}, {10, 12}, {0, 12}}, true);
        document.addPath (polyline ({{7, 0}, {7, 3}, {10, 3}}));
        setIcon (documentIcon, document, Colours::white, 1.0f);

        // The front sheet is a full outline, while the sheet behind it gets only the edges that
        // stick out.
        auto pages = polyline ({{0, 0}, {0, 17}, {14, 20}, {14, 3}}, true);
        pages.addPath (polyline ({{4, 0}, {18, 3}, {18, 20}, {14, 20}}));
        setIcon (pagesIcon, pages, Colours::white, 1.0f);
    }

    {
        Path share;
        share.addEllipse (0.0f, 10.0f, 5.0f, 5.0f);
        share.addEllipse (20.0f, 0.0f, 5.0f, 5.0f);
        share.addEllipse (20.0f, 20.0f, 5.0f, 5.0f);
        share.addPath (polyline ({{20, 2.5f}, {2.5f, 10}, {20, 22.5f}}));
        setIcon (shareIcon, share, p8, 1.0f, p2);

        // Closing a two-point line only runs back over it. It encloses no area, so the fill passed
        // on below has nothing to cover and the stroke draws the cross.
        auto clear = polyline ({{0, 0}, {25, 25}}, true);
        clear.addPath (polyline ({{25, 0}, {0, 25}}, true));
        setIcon (clearIcon, clear, juce::FillType (p8), 6.0f, clearIcon.getFill());

        Path smallCross;
        smallCross.addLineSegment ({0.0f, 0.0f, 10.0f, 10.0f}, 2.0f);
        smallCross.addLineSegment ({10.0f, 0.0f, 0.0f, 10.0f}, 2.0f);
        setIcon (smallCrossIcon, smallCross, Colours::lightblue, 2.0f);

        Path plus;
        plus.addLineSegment ({5.0f, 10.0f, 15.0f, 10.0f}, 1.0f);
        plus.addLineSegment ({10.0f, 5.0f, 10.0f, 15.0f}, 1.0f);
        plus.startNewSubPath (0.0f, 0.0f); // keeps the box 20 x 20
        plus.startNewSubPath (20.0f, 20.0f);
        setIcon (plusIcon, plus, p8, 0.0f, p8);
    }

    {
        // The arrowheads sit where the circle crosses its horizontal axis, pointing down on the
        // right and up on the left, so the cycle reads clockwise. They stick out by 3 units on
        // each side, which makes the box 26 wide and 20 high.
        Path cycle;
        cycle.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
        cycle.addPath (polyline ({{17, 10}, {23, 10}, {20, 14}}, true));
        cycle.addPath (polyline ({{-3, 10}, {3, 10}, {0, 6}}, true));
        setIcon (cycleIcon, cycle, p8, 3.0f);
        setIcon (cycleDarkIcon, cycle, Colours::darkgreen, 3.0f);
        setIcon (cycleOnIcon, cycle, Colours::yellowgreen, 3.0f);

        Path target;
        target.addEllipse (8.5f, 8.5f, 2.0f, 2.0f);
        target.addEllipse (7.5f, 7.5f, 3.0f, 3.0f);
        target.addEllipse (6.0f, 6.0f, 6.0f, 6.0f);
        target.addEllipse (3.0f, 3.0f, 12.0f, 12.0f);
        setIcon (targetIcon, target, Colours::white, 2.0f);
        setIcon (targetOnIcon, target, Colours::yellowgreen, 2.0f);
        setIcon (targetTextIcon, target, p8, 2.0f);

        // The same slashed circle stands for bypass and mute; colour and stroke width tell them
        // apart.
        Path slashed;
        slashed.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
        slashed.addLineSegment ({5.0f, 15.0f, 15.0f, 5.0f}, 1.0f);
        setIcon (bypassIcon, slashed, p8, 4.0f);
        setIcon (muteIcon, slashed, Colours::red, 3.0f);
    }

    {
        // The first point is repeated to close the triangle, as addSegments doesn't close shapes
        // itself.
        Path ramp;
        addSegments (ramp, {{0, 0}, {0, 20}, {20, 20}, {0, 0}}, 1.0f);
        setIcon (rampIcon, ramp, juce::FillType (findColour (StyleColourIds::tone2)), 4.0f, rampIcon.getFill());
        setIcon (rampGoldIcon, ramp, juce::FillType (Colours::goldenrod), 4.0f, rampGoldIcon.getFill());

        // Two lines with half an arrowhead each: the upper one points left and the lower one
        // right.
        auto swap = polyline ({{0, 5}, {20, 5}});
        swap.addPath (polyline ({{20, 0}, {0, 0}}));
        swap.addPath (polyline ({{0, 0}, {5, -3}}));
        swap.addPath (polyline ({{20, 5}, {15, 8}}));
        // The gradient runs from y 0 to 20 but the shape ends at y 8, so only its lighter part
        // shows; brightness falls from 0.8 to about 0.56.
        juce::ColourGradient swapGradient (Colours::grey.withBrightness (0.8f), 0.0f, 0.0f,
                                           Colours::grey.withBrightness (0.2f), 0.0f, 20.0f, false);
        setIcon (swapIcon, swap, juce::FillType (swapGradient), 1.0f, swapIcon.getFill());

        auto forward = polyline ({{10, 0}, {20, 10}, {10, 20}});
        forward.addPath (polyline ({{2, 0}, {12, 10}, {2, 20}}));
        setIcon (fastForwardIcon, forward, juce::FillType (p8), 3.0f, fastForwardIcon.getFill());
        setIcon (fastForwardBlueIcon, forward, juce::FillType (Colours::lightblue), 3.0f,
                 fastForwardBlueIcon.getFill());

        auto rewind = polyline ({{10, 0}, {0, 10}, {10, 20}});
        rewind.addPath (polyline ({{17, 0}, {7, 10}, {17, 20}}));
        setIcon (rewindIcon, rewind, juce::FillType (p8), 3.0f, rewindIcon.getFill());
        setIcon (rewindBlueIcon, rewind, juce::FillType (Colours::lightblue), 3.0f, rewindBlueIcon.getFill());
    }

    {
        Path popOut;
        popOut.addRectangle (0.0f, 0.0f, 20.0f, 20.0f);
        popOut.addRectangle (5.0f, 5.0f, 10.0f, 10.0f);
        setIcon (popOutIcon, popOut, p8, 1.0f);

        // Each row is a short bullet and a long bar. A thickness of 2 plus a stroke of 4, half of
        // it outside each edge, makes rows 6 high, which leaves 2 units between rows set 8 apart.
        Path list;
        for (auto y : {0.0f, 8.0f, 16.0f})
        {
            list.addLineSegment ({0.0f, y, 1.0f, y}, 2.0f);
            list.addLineSegment ({5.0f, y, 20.0f, y}, 2.0f);
        }
        setIcon (listIcon, list, Colours::grey, 4.0f);
        setIcon (listOnIcon, list, Colours::gold, 4.0f);

        Path layout;
        layout.addRectangle (2.0f, 2.0f, 8.0f, 4.0f);
        layout.addRectangle (2.0f, 8.0f, 8.0f, 4.0f);
        layout.addRectangle (12.0f, 2.0f, 8.0f, 10.0f);
        // Only the path is set here, so the stroke and fill stay as the member already has them.
        // The same holds for the piano and noise icons.
        layoutIcon.setPath (layout);

        Path piano;
        for (auto x : {5.0f, 10.0f, 15.0f})
            piano.addRectangle (x, 0.0f, 4.0f, 12.0f);
        // Each black key is 3 wide and laid over the 1 unit gap between two white keys: 8 to 11
        // covers the gap from 9 to 10.
        piano.addRectangle (8.0f, 0.0f, 3.0f, 7.0f);
        piano.addRectangle (13.0f, 0.0f, 3.0f, 7.0f);
        pianoIcon.setPath (piano);

        Path keyboard;
        for (auto x : {0.0f, 8.0f, 16.0f})
            keyboard.addRectangle (x, 0.0f, 8.0f, 15.0f);
        // The black keys are centred on the borders at x 8 and 16 where the white keys meet,
        // reaching 2 units to each side.
        keyboard.addLineSegment ({8.0f, 0.0f, 8.0f, 6.0f}, 4.0f);
        keyboard.addLineSegment ({16.0f, 0.0f, 16.0f, 6.0f}, 4.0f);
        setIcon (keyboardIcon, keyboard, Colours::lightgreen, 1.0f);

        Path menu;
        for (auto y : {0.0f, 10.0f, 20.0f})
            menu.addLineSegment ({0.0f, y, 25.0f, y}, 4.0f);
        setIcon (menuIcon, menu, Colours::lightblue, 1.5f);

        // Only the front box is complete. The two behind it are each shifted by (5, -5) and show
        // just the edges that the box in front leaves visible.
        Path pack;
        pack.addRectangle (0.0f, 10.0f, 20.0f, 20.0f);
        pack.addPath (polyline ({{5, 10}, {5, 5}, {25, 5}, {25, 25}, {20, 25}}));
        pack.addPath (polyline ({{10, 5}, {10, 0}, {30, 0}, {30, 20}, {25, 20}}));
        setIcon (packIcon, pack, Colours::grey, 2.0f, Colours::grey.withAlpha (0.33f));
        setIcon (packOnIcon, pack, Colours::lemonchiffon, 2.0f, Colours::lemonchiffon.withAlpha (0.5f));
    }

    {
        // The shaft runs to y 5, inside the head that reaches down to y 6, so no gap can open
        // between them.
        auto up = polyline ({{10, 20}, {10, 5}});
        up.addPath (polyline ({{10, 0}, {13.5f, 6}, {6.5f, 6}}, true));
        setIcon (arrowUpIcon, up, juce::FillType (Colours::white), 5.0f, arrowUpIcon.getFill());
        setIcon (arrowUpGoldIcon, up, juce::FillType (Colours::goldenrod), 5.0f, arrowUpGoldIcon.getFill());

        auto right = polyline ({{0, 10}, {10, 10}});
        right.addPath (polyline ({{10, 5}, {15, 10}, {10, 15}}, true));
        setIcon (arrowRightIcon, right, juce::FillType (Colours::white), 5.0f, arrowRightIcon.getFill());

        auto down = polyline ({{10, 0}, {10, 15}});
        down.addPath (polyline ({{10, 20}, {13.5f, 15}, {6.5f, 15}}, true));
        setIcon (arrowDownIcon, down, juce::FillType (Colours::white), 5.0f, arrowDownIcon.getFill());
        setIcon (arrowDownGoldIcon, down, juce::FillType (Colours::goldenrod), 5.0f, arrowDownGoldIcon.getFill());
    }

    {
        // A single contour: the steps through y 12 cut the doorway out of the bottom edge, so no
        // second path is needed.
        auto home =
            polyline ({{3, 8}, {10, 2}, {17, 8}, {17, 17}, {13, 17}, {13, 12}, {7, 12}, {7, 17}, {3, 17}}, true);
        setIcon (homeIcon, home, Colours::grey.withAlpha (0.6f), 2.0f);
        setIcon (homeOnIcon, home, Colours::lightblue, 2.0f);

        Path globe;
        globe.addEllipse (2.0f, 2.0f, 16.0f, 16.0f);
        globe.addPath (polyline ({{2, 10}, {18, 10}}));
        globe.addPath (polyline ({{10, 2}, {10, 18}}));
        globe.addEllipse (6.0f, 2.0f, 8.0f, 16.0f);
        setIcon (globeIcon, globe, Colours::grey.withAlpha (0.6f), 2.0f);
        setIcon (globeOnIcon, globe, Colours::lightblue, 2.0f);

        Path star;
        star.addStar ({10.0f, 10.0f}, 7, 5.0f, 10.0f);
        setIcon (starIcon, star, Colours::lightblue, 2.0f);

        Path grid;
        grid.addRoundedRectangle (0.0f, 0.0f, 15.0f, 15.0f, 2.0f);
        for (auto v : {5.0f, 10.0f})
        {
            grid.addLineSegment ({v, 0.0f, v, 15.0f}, 0.5f);
            grid.addLineSegment ({0.0f, v, 15.0f, v}, 0.5f);
        }
        setIcon (gridIcon, grid, Colours::lightgrey, 1.0f);

        auto speaker = polyline ({{2.5f, 3}, {0, 3}, {0, 7}, {2.5f, 7}, {6, 10}, {6, 0}}, true);
        setIcon (speakerIcon, speaker, Colours::salmon, 1.5f, Colours::salmon.withBrightness (0.5f));

        Path diagonal;
        // The head is as wide as the shaft, 6 units, so the arrow tapers to a point without barbs.
        diagonal.addArrow ({20.0f, 0.0f, 0.0f, 20.0f}, 6.0f, 6.0f, 6.0f);
        diagonal.addLineSegment ({15.0f, 3.0f, 17.0f, 6.0f}, 2.0f);
        setIcon (diagonalArrowIcon, diagonal, Colours::yellow, 2.0f);

        auto metronome = polyline ({{10, 0}, {13, 2}, {16, 20}, {13, 22}, {7, 22}, {4, 20}, {7, 2}}, true);
        metronome.addPath (polyline ({{10, 16}, {2, 2}}));
        setIcon (metronomeIcon, metronome, Colours::gold, 1.33f, Colours::gold.withAlpha (0.5f));
    }

    {
        // New handle heights at every rebuild: the icon hints at moving faders.
        Path faders;
        // This is the generator shared by the whole process, and the noise icon below draws from
        // it too.
        auto& random = juce::Random::getSystemRandom();
        for (auto x : {5.0f, 10.0f, 15.0f, 20.0f})
        {
            faders.addPath (polyline ({{x, 0}, {x, 20}}));
            // Whole heights from 2 to 17: nextFloat stays below 1, so the sum stays below 18
            // before the cast. The handles thus keep clear of both ends of the 20 unit tracks.
            const auto h = (float) (int) (16.0f * random.nextFloat() + 2.0f);
            faders.addPath (polyline ({{x - 1.5f, h}, {x + 1.5f, h}}));
        }
        setIcon (faderBankIcon, faders, Colours::silver, 1.2f);

        Path lock;
        lock.addRectangle (0.0f, 12.0f, 20.0f, 20.0f);
        lock.addArc (2.0f, 0.0f, 16.0f, 16.0f, -pi / 2.0f, pi / 2.0f, true);
        setIcon (lockIcon, lock, Colours::gold, 2.0f, Colours::gold.withAlpha (0.5f));

        Path dollar;
        // The sign is taken from a font as an outline, so its exact shape depends on the installed
        // default typeface. The baseline is at y 0, which puts the glyph mostly at negative y.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (juce::FontOptions (25.0f)), "$", 0.0f, 0.0f);
        glyphs.createPath (dollar);
        setIcon (dollarIcon, dollar, Colours::green, 0.0f, Colours::green);

        Path tick;
        addSegments (tick, {{0, 5}, {5, 10}, {10, 0}}, 2.0f);
        setIcon (tickIcon, tick, Colours::green, 0.0f, Colours::green);

        // Drawn upright, then tilted clockwise by 30 degrees about (10, 10) when the icon is set;
        // edit the points in the upright position.
        Path pin;
        pin.addRoundedRectangle (6.0f, 0.0f, 8.0f, 4.0f, 1.0f);
        pin.addPath (polyline ({{7, 4}, {5, 14}, {15, 14}, {13, 4}}, true));
        pin.addPath (polyline ({{10, 14}, {10, 20}}));
        setIcon (pinIcon, rotated (pin, degrees (30.0f), 10.0f, 10.0f), Colours::white, 1.5f);
    }

    {
        // The icons of this block up to the note are solid shapes without a stroke. The release
        // icon uses the same circle as velocity but only as an outline.
        Path velocity;
        velocity.addEllipse (0.0f, 0.0f, 15.0f, 15.0f);
        setIcon (velocityIcon, velocity, Colours::white, 0.0f, Colours::white);

        Path aftertouch;
        aftertouch.addLineSegment ({0.0f, 0.0f, 15.0f, 0.0f}, 2.0f);
        aftertouch.addArrow ({7.5f, 2.0f, 7.5f, 12.0f}, 1.0f, 5.0f, 5.0f);
        setIcon (aftertouchIcon, aftertouch, Colours::white, 0.0f, Colours::white);

        Path mpeX;
        // Both arrows start at the centre (7.5, 7.5) and run outwards, giving a double-headed
        // arrow; mpeY does the same vertically.
        mpeX.addArrow ({7.5f, 7.5f, 15.0f, 7.5f}, 1.0f, 4.0f, 4.0f);
        mpeX.addArrow ({7.5f, 7.5f, 0.0f, 7.5f}, 1.0f, 4.0f, 4.0f);
        setIcon (mpeXIcon, mpeX, Colours::white, 0.0f, Colours::white);

        Path mpeY;
        mpeY.addArrow ({7.5f, 7.5f, 7.5f, 0.0f}, 1.0f, 4.0f, 4.0f);
        mpeY.addArrow ({7.5f, 7.5f, 7.5f, 15.0f}, 1.0f, 4.0f, 4.0f);
        setIcon (mpeYIcon, mpeY, Colours::white, 0.0f, Colours::white);

        Path note;
        note.addEllipse (0.0f, 10.0f, 6.0f, 4.0f);
        note.addLineSegment ({6.0f, 12.0f, 6.0f, 0.0f}, 1.0f);
        note.addLineSegment ({6.0f, 0.0f, 12.0f, 2.0f}, 2.0f);
        setIcon (noteIcon, note, Colours::white, 0.0f, Colours::white);

        Path release;
        release.addEllipse (0.0f, 0.0f, 15.0f, 15.0f);
        setIcon (releaseIcon, release, Colours::white, 2.0f);

        Path search;
        search.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
        // The handle starts at (8, 8), about 4.2 units from the lens centre and so just inside the
        // rim of radius 5, which joins the two. The zoom icon copies this path and follows its
        // changes.
        search.addPath (polyline ({{8, 8}, {15, 15}}));
        setIcon (searchIcon, search, Colours::white, 1.0f);

        auto zoom = search;
        zoom.addPath (polyline ({{5, 2}, {5, 8}}));
        zoom.addPath (polyline ({{2, 5}, {8, 5}}));
        setIcon (zoomInIcon, zoom, Colours::white, 1.0f);
    }

    {
        Path camera;
        camera.addRectangle (0.0f, 0.0f, 50.0f, 30.0f);
        // The hump meets the body only along y 0. With the even-odd rule set below, a real overlap
        // would be cut out like the lens.
        camera.addPath (polyline ({{10, 0}, {15, -10}, {35, -10}, {40, 0}}, true));
        camera.addEllipse (15.0f, 5.0f, 20.0f, 20.0f);
        camera.setUsingNonZeroWinding (false); // the lens is a hole in the body
        setIcon (cameraIcon, camera, none, 0.0f, Colours::deepskyblue.withSaturation (0.6f));

        Path cloud;
        // The first arc opens the outline and the other two are joined to it by lines. The first
        // starts and the last ends at its lowest point, y 20 in both cases (11 + 9 and 10 + 10),
        // so closing the path gives a flat base.
        cloud.addArc (0.0f, 11.0f, 7.0f, 9.0f, pi, 2.25f * pi, true);
        cloud.addArc (7.0f, 5.0f, 10.0f, 9.0f, 1.6f * pi, 2.5f * pi, false);
        cloud.addArc (17.0f, 10.0f, 7.0f, 10.0f, 1.75f * pi, 3.0f * pi, false);
        cloud.closeSubPath();
        setIcon (cloudIcon, cloud, Colours::beige, 2.0f, Colours::beige.withAlpha (0.6f));

        Path user;
        user.addEllipse (3.0f, 1.0f, 6.0f, 7.0f);
        // Only the upper half of the ellipse is drawn; closing it adds the straight lower edge of
        // the shoulders at y 16.
        user.addArc (0.0f, 10.0f, 10.0f, 12.0f, -pi / 2.0f, pi / 2.0f, true);
        user.closeSubPath();
        setIcon (userIcon, user, Colours::lightgrey, 1.0f, Colours::grey.withAlpha (0.5f));
    }

    setIcon (adsrIcon, polyline ({{0, 10}, {2.5f, 0}, {6, 5}, {10, 5}, {15, 10}}), Colours::orange, 1.0f);
    setIcon (envelopeFollowerIcon,
             polyline ({{0, 10}, {2, 6}, {4, 8}, {6, 4}, {8, 2}, {10, 5}, {12, 3}, {14, 8}, {16, 10}}),
             Colours::lightgrey.withAlpha (0.8f), 1.0f);

    {
        // Top and height of each bar add up to 10, so the four bars stand on a common base line.
        Path steps;
        steps.addRectangle (0.0f, 5.0f, 2.0f, 5.0f);
        steps.addRectangle (2.0f, 2.0f, 2.0f, 8.0f);
        steps.addRectangle (4.0f, 3.0f, 2.0f, 7.0f);
        steps.addRectangle (6.0f, 6.0f, 2.0f, 4.0f);
        setIcon (stepsIcon, steps, Colours::lightgreen, 1.0f, Colours::green);

        Path sine;
        // 21 points, both ends included, give one full period that returns to the axis at x 20. As
        // y points down, the wave dips first: at i = 5 it is at y 10.
        for (int i = 0; i <= 20; ++i)
        {
            const juce::Point<float> pt ((float) i, 10.0f * std::sin (2.0f * pi * (float) i / 20.0f));
            if (i == 0)
                sine.startNewSubPath (pt);
            else
                sine.lineTo (pt);
        }
        sine.startNewSubPath (0.0f, 12.0f); // a fixed box whatever the stroke
        sine.startNewSubPath (0.0f, -12.0f);
        setIcon (sineIcon, sine, Colours::white, 1.5f);

        Path mixer;
        // Matched by index with the x positions in the loop below, so both lists must keep the
        // same length.
        const float handles[] = {5.0f, 13.0f, 8.0f, 10.0f};
        int k = 0;
        for (auto x : {5.0f, 12.0f, 19.0f, 26.0f})
        {
            mixer.addLineSegment ({x, 0.0f, x, 15.0f}, 1.0f);
            mixer.addLineSegment ({x - 1.5f, handles[k], x + 1.5f, handles[k]}, 4.0f);
            ++k;
        }
        setIcon (mixerIcon, mixer, Colours::lightgrey, 2.0f);

        // New random content at every rebuild, as the noise it stands for.
        Path noise;
        auto& random = juce::Random::getSystemRandom();
        noise.startNewSubPath (0.0f, 0.0f);
        for (int i = 0; i < 40; ++i)
            noise.lineTo ((float) i, 200.0f * random.nextFloat() - 100.0f);
        noise.lineTo (41.0f, 0.0f);
        // The random extremes differ at each build, so the path is stretched to a fixed 200 x 100
        // box; false lets width and height scale separately.
        noise.scaleToFit (0.0f, 0.0f, 200.0f, 100.0f, false);
        noiseIcon.setPath (noise);

        Path swatch;
        swatch.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
        const juce::FillType swatchFill (
            juce::ColourGradient (Colours::red, 0.0f, 0.0f, Colours::blue, 10.0f, 10.0f, false));
        setIcon (swatchIcon, swatch, swatchFill, 2.0f, swatchFill);
    }

    {
        Path gear;
        for (int k = 0; k < 5; ++k)
        {
            // Each of the five teeth takes 72 degrees, 36 on the outer radius of 10 and 36 on the
            // inner radius of 7. Only the first arc starts a sub-path; later arcs are joined to
            // the previous end, which draws the flanks of the teeth.
            const auto a0 = 2.0f * pi * (float) k / 5.0f;
            gear.addCentredArc (10.0f, 10.0f, 10.0f, 10.0f, 0.0f, a0, a0 + pi / 5.0f, k == 0);
            gear.addCentredArc (10.0f, 10.0f, 7.0f, 7.0f, 0.0f, a0 + pi / 5.0f, 2.0f * pi * (float) (k + 1) / 5.0f);
        }
        gear.closeSubPath();
        gear.addEllipse (7.5f, 7.5f, 5.0f, 5.0f);
        // Even-odd filling turns the central circle into a hole.
        gear.setUsingNonZeroWinding (false);
        setIcon (gearIcon, gear, Colours::grey, 1.2f, Colours::grey.withAlpha (0.6f));

        Path link;
        // Two half rings, open towards each other, with a bar joining their centres (5, 10) and
        // (10, 5).
        link.addArc (0.0f, 5.0f, 10.0f, 10.0f, degrees (135.0f), degrees (315.0f), true);
        link.addArc (5.0f, 0.0f, 10.0f, 10.0f, degrees (-45.0f), degrees (135.0f), true);
        link.addLineSegment ({5.0f, 10.0f, 10.0f, 5.0f}, 2.0f);
        setIcon (linkIcon, link, Colours::lightblue.withMultipliedBrightness (1.2f), 1.75f);
        // setIcon sets only the thickness, so curved joints and round ends are added afterwards.
        // The new stroke type brings its own width: keep both values at 1.75, as this later one
        // wins.
        linkIcon.setStrokeType (
            juce::PathStrokeType (1.75f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        Path refresh;
        // Covers 306 degrees clockwise and ends at 450, which is three o'clock, where the
        // arrowhead points down along the direction of travel. The gap runs from 90 to 144
        // degrees.
        refresh.addArc (0.0f, 0.0f, 20.0f, 20.0f, degrees (144.0f), degrees (450.0f), true);
        refresh.addPath (polyline ({{17, 10}, {20, 16}, {23, 10}}, true));
        setIcon (refreshIcon, refresh, Colours::lightgreen, 4.0f);

        auto automation = polyline ({{0, 12}, {4, 6}, {8, 8}, {12, 2}});
        // The dots are centred on the curve's two inner points, (4, 6) and (8, 8); move them
        // together with the line.
        automation.addEllipse (3.0f, 5.0f, 2.0f, 2.0f);
        automation.addEllipse (7.0f, 7.0f, 2.0f, 2.0f);
        setIcon (automationIcon, automation, Colours::lightblue, 1.0f);
    }

    {
        // Filter responses in a 30 x 20 box, all drawn in the text colour fading out at both ends.
        Path highPass;
        highPass.startNewSubPath (0.0f, 20.0f);
        highPass.lineTo (7.5f, 20.0f);
        addFlank (highPass, 7.5f, 18.75f);
        highPass.lineTo (30.0f, 0.0f);
        // Drops back to the base line so that the fill covers the area under the curve.
        highPass.lineTo (30.0f, 20.0f);

        // Flip, half turn and shift together are a plain left-right mirror, x to 30 - x: the
        // shoulder at (18.75, 0) ends at (11.25, 0).
        auto lowPass = rotated (mirroredAboutY (highPass, 10.0f), pi, 15.0f, 0.0f);
        lowPass.applyTransform (juce::AffineTransform::translation (0.0f, 20.0f));

        Path bandPass;
        bandPass.startNewSubPath (0.0f, 20.0f);
        bandPass.lineTo (3.75f, 20.0f);
        addFlank (bandPass, 3.75f, 15.0f);
        // The mirror image of the rising flank about x 15: its control points at 7.5 and 11.25
        // become 22.5 and 18.75.
        bandPass.cubicTo (18.75f, 0.0f, 22.5f, 20.0f, 26.25f, 20.0f);
        bandPass.lineTo (30.0f, 20.0f);

        auto notch = mirroredAboutY (bandPass, 10.0f);

        Path highShelf;
        highShelf.startNewSubPath (0.0f, 0.0f);
        highShelf.lineTo (13.0f, 0.0f);
        highShelf.cubicTo (15.0f, 0.0f, 15.0f, 20.0f, 17.0f, 20.0f);
        highShelf.lineTo (30.0f, 20.0f);
        highShelf.lineTo (30.0f, 0.0f);
        // The mirrored copy is complete before it is appended, so the path doesn't grow while
        // being read. The result spans y -20 to 20 and shows boost and cut at once; being
        // symmetric about y 0, it needs only a half turn to become the low shelf.
        highShelf.addPath (mirroredAboutY (highShelf, 0.0f));
        auto lowShelf = rotated (highShelf, pi, 15.0f, 0.0f);

        auto peak = bandPass;
        // Shifting the notch by the bell's height of 20 puts both on the base line at y 20, with
        // the boost above it and the cut below. Rounding removes any small float error in the
        // measured height.
        peak.addPath (notch, juce::AffineTransform::translation (0.0f, std::round (bandPass.getBounds().getHeight())));

        // Takes the path by value, so the narrow icons keep theirs. The arrows lie at y -5 with
        // heads 6 wide, which extends the box upwards to y -8.
        auto withArrows = [] (Path path)
        {
            path.addArrow ({13.0f, -5.0f, 0.0f, -5.0f}, 1.0f, 6.0f, 6.0f);
            path.addArrow ({17.0f, -5.0f, 30.0f, -5.0f}, 1.0f, 6.0f, 6.0f);
            return path;
        };

        auto fade = [p8] (float alpha)
        {
            // The gradient is given in path units and suits each filter shape because all of them
            // span x 0 to 30. The stops at 5% and 95% of the 28 units lie at x 2.4 and 27.6;
            // between them the colour is even.
            juce::ColourGradient g (p8.withAlpha (0.0f), 1.0f, 0.0f, p8.withAlpha (0.0f), 29.0f, 0.0f, false);
            g.addColour (0.05, p8.withMultipliedAlpha (alpha));
            g.addColour (0.95, p8.withMultipliedAlpha (alpha));
            return juce::FillType (g);
        };
        const auto stroke = fade (1.0f), fill = fade (0.33f);

        setIcon (lowPassIcon, lowPass, stroke, 1.0f, fill);
        setIcon (highPassIcon, highPass, stroke, 1.0f, fill);
        setIcon (bandPassIcon, bandPass, stroke, 1.0f, fill);
        setIcon (notchIcon, notch, stroke, 1.0f, fill);
        setIcon (lowShelfIcon, lowShelf, stroke, 1.0f, fill);
        setIcon (highShelfIcon, highShelf, stroke, 1.0f, fill);
        setIcon (peakIcon, peak, stroke, 1.0f, fill);
        setIcon (bandPassWideIcon, withArrows (bandPass), stroke, 1.0f, fill);
        setIcon (notchWideIcon, withArrows (notch), stroke, 1.0f, fill);
        setIcon (peakWideIcon, withArrows (peak), stroke, 1.0f, fill);
    }
}

// Returns null for a type without a case, 8 and 9 included, so check before use. The icon belongs
// to this StyleSheet and must not be deleted or used after it is gone.
juce::DrawablePath* StyleSheet::getFilterIcon (int type)
{
    switch (type)
    {
        case 1:
            return &lowPassIcon;
        case 2:
            return &highPassIcon;
        case 3:
            return &bandPassIcon;
        case 4:
            return &notchIcon;
        case 5:
            return &lowShelfIcon;
        case 6:
            return &highShelfIcon;
        case 7:
            return &peakIcon;
        case 10:
            return &notchWideIcon;
        case 11:
            return &peakWideIcon;
        default:
            return nullptr;
    }
}

// Builds a new list at each call. The names are string literals and outlive it; the icon pointers
// are not owned and last only as long as this StyleSheet.
std::vector<std::pair<const char*, juce::DrawablePath*>> StyleSheet::getAllIcons()
{
// The name is the member's identifier turned into text, so renaming a member also changes the name
// that callers see.
#define CANTREL_ICON(name)                                                                                             \
    {                                                                                                                  \
#name, &name                                                                                                   \
    }
    // A misspelt member fails to compile, but one left out goes unnoticed and is simply absent
    // from the list.
    return {CANTREL_ICON (powerOffIcon),       CANTREL_ICON (powerOnIcon),
            CANTREL_ICON (liveIcon),           CANTREL_ICON (recordIcon),
            CANTREL_ICON (recordOnIcon),       CANTREL_ICON (bigCircleIcon),
            CANTREL_ICON (bigCircleOnIcon),    CANTREL_ICON (layersIcon),
            CANTREL_ICON (playIcon),           CANTREL_ICON (pauseIcon),
            CANTREL_ICON (playOnIcon),         CANTREL_ICON (playOutlineIcon),
            CANTREL_ICON (ringsIcon),          CANTREL_ICON (stopIcon),
            CANTREL_ICON (crossIcon),          CANTREL_ICON (skipForwardIcon),
            CANTREL_ICON (skipBackIcon),       CANTREL_ICON (stopOnIcon),
            CANTREL_ICON (uploadIcon),         CANTREL_ICON (downloadIcon),
            CANTREL_ICON (newFolderIcon),      CANTREL_ICON (shareIcon),
            CANTREL_ICON (trayArrowRightIcon), CANTREL_ICON (trayArrowLeftIcon),
            CANTREL_ICON (clearIcon),          CANTREL_ICON (cycleDarkIcon),
            CANTREL_ICON (cycleIcon),          CANTREL_ICON (cycleOnIcon),
            CANTREL_ICON (targetIcon),         CANTREL_ICON (targetTextIcon),
            CANTREL_ICON (targetOnIcon),       CANTREL_ICON (bypassIcon),
            CANTREL_ICON (muteIcon),           CANTREL_ICON (rampIcon),
            CANTREL_ICON (rampGoldIcon),       CANTREL_ICON (swapIcon),
            CANTREL_ICON (fastForwardIcon),    CANTREL_ICON (fastForwardBlueIcon),
            CANTREL_ICON (rewindIcon),         CANTREL_ICON (rewindBlueIcon),
            CANTREL_ICON (popOutIcon),         CANTREL_ICON (listIcon),
            CANTREL_ICON (listOnIcon),         CANTREL_ICON (layoutIcon),
            CANTREL_ICON (pianoIcon),          CANTREL_ICON (menuIcon),
            CANTREL_ICON (packIcon),           CANTREL_ICON (packOnIcon),
            CANTREL_ICON (arrowUpIcon),        CANTREL_ICON (arrowRightIcon),
            CANTREL_ICON (arrowUpGoldIcon),    CANTREL_ICON (arrowDownIcon),
            CANTREL_ICON (arrowDownGoldIcon),  CANTREL_ICON (homeIcon),
            CANTREL_ICON (homeOnIcon),         CANTREL_ICON (globeIcon),
            CANTREL_ICON (globeOnIcon),        CANTREL_ICON (starIcon),
            CANTREL_ICON (keyboardIcon),       CANTREL_ICON (speakerIcon),
            CANTREL_ICON (gridIcon),           CANTREL_ICON (plusIcon),
            CANTREL_ICON (smallCrossIcon),     CANTREL_ICON (diagonalArrowIcon),
            CANTREL_ICON (folderIcon),         CANTREL_ICON (documentIcon),
            CANTREL_ICON (metronomeIcon),      CANTREL_ICON (faderBankIcon),
            CANTREL_ICON (lockIcon),           CANTREL_ICON (pinIcon),
            CANTREL_ICON (velocityIcon),       CANTREL_ICON (aftertouchIcon),
            CANTREL_ICON (mpeXIcon),           CANTREL_ICON (mpeYIcon),
            CANTREL_ICON (noteIcon),           CANTREL_ICON (releaseIcon),
            CANTREL_ICON (dollarIcon),         CANTREL_ICON (tickIcon),
            CANTREL_ICON (searchIcon),         CANTREL_ICON (zoomInIcon),
            CANTREL_ICON (cameraIcon),         CANTREL_ICON (cloudIcon),
            CANTREL_ICON (pagesIcon),          CANTREL_ICON (userIcon),
            CANTREL_ICON (adsrIcon),           CANTREL_ICON (mixerIcon),
            CANTREL_ICON (noiseIcon),          CANTREL_ICON (sineIcon),
            CANTREL_ICON (swatchIcon),         CANTREL_ICON (gearIcon),
            CANTREL_ICON (linkIcon),           CANTREL_ICON (refreshIcon),
            CANTREL_ICON (stepsIcon),          CANTREL_ICON (envelopeFollowerIcon),
            CANTREL_ICON (automationIcon),     CANTREL_ICON (lowPassIcon),
            CANTREL_ICON (highPassIcon),       CANTREL_ICON (bandPassIcon),
            CANTREL_ICON (notchIcon),          CANTREL_ICON (lowShelfIcon),
            CANTREL_ICON (highShelfIcon),      CANTREL_ICON (peakIcon),
            CANTREL_ICON (bandPassWideIcon),   CANTREL_ICON (notchWideIcon),
            CANTREL_ICON (peakWideIcon)};
#undef CANTREL_ICON
}
