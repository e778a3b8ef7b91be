// Every text a panel, the toolbar, the account window, the plug-in list or a menu draws at its nominal size is
// drawn whole: the toolkit ends a text that does not fit its box with an ellipsis, so the glyphs each paint
// sends to the renderer are watched for one.

#include "EditorTestWorld.h"
#include "GlyphWatch.h"
#include "account/AccountUI.h"
#include "core/PluginTypes.h"
#include "core/SharedConstants.h"
#include "editor/AP_Editor.h"
#include "editor/AP_Layout.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/ModTestWorld.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"
#include "panels/AudioVisualUI.h"
#include "panels/CompressorUI.h"
#include "panels/Spectrogram.h"
#include "panels/TandryEditor.h"
#include "pluginwindows/PluginListWindow.h"
#include "shared/MySharedData.h"
#include "strip/ModRow.h"
#include "ui/HM_ComboBox.h"
#include "ui/HM_Slider.h"
#include "ui/NameAndValueLabel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

using namespace editor_test;

namespace
{
/** The printable characters a run shows (the renderer is not sent spaces). */
juce::String charactersOf (const GlyphWatch::Run& run)
{
    const auto printable = GlyphWatch::printableCharacters();
    juce::String shown;
    for (const auto& g : run.glyphs)
    {
        juce::Array<int> numbers;
        juce::Array<float> xs;
        g.font.getGlyphPositions (printable, numbers, xs);
        const auto at = numbers.indexOf (g.number);
        shown += at >= 0 && at < printable.length() ? juce::String::charToString (printable[at]) : juce::String ("?");
    }
    return shown;
}

/** Whether the run ends in the three dots the toolkit puts where it cuts a text. */
bool endsInEllipsis (const GlyphWatch::Run& run)
{
    const auto n = run.glyphs.size();
    if (n < 3)
        return false;
    for (size_t i = n - 3; i < n; ++i)
    {
        juce::Array<int> dots;
        juce::Array<float> xs;
        run.glyphs[i].font.getGlyphPositions ("..", dots, xs);
        if (dots.isEmpty() || run.glyphs[i].number != dots.getFirst())
            return false;
    }
    return true;
}

/** Texts the components under root mean to end in dots ("Options..."), spaces removed. */
juce::StringArray textsEndingInDots (juce::Component& root)
{
    juce::StringArray texts;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        juce::String text;
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            text = label->getText();
        else if (auto* button = dynamic_cast<juce::Button*> (&c))
            text = button->getButtonText();
        if (text.endsWith ("..."))
            texts.add (text.removeCharacters (" \t\r\n"));
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    return texts;
}

/** Paints the component as it stands, watching every glyph drawn. */
std::unique_ptr<GlyphWatch> paintWatched (juce::Component& c)
{
    // Kept pictures are shown again as images; the texts are seen only while drawn anew.
    std::function<void (juce::Component&)> drawAnew = [&] (juce::Component& child)
    {
        child.setCachedComponentImage (nullptr);
        for (auto* grandChild : child.getChildren())
            drawAnew (*grandChild);
    };
    drawAnew (c);
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    auto watch = std::make_unique<GlyphWatch> (image);
    {
        juce::Graphics g (*watch);
        c.paintEntireComponent (g, true);
    }
    return watch;
}

/** One drawn string: its glyphs and the box of their ink. */
struct Text
{
    GlyphWatch::Run run;
    juce::Rectangle<float> ink;
};

std::vector<Text> textsOf (const GlyphWatch& watch)
{
    std::map<int, Text> byNumber;
    for (const auto& glyph : watch.glyphs)
    {
        auto& text = byNumber[glyph.text];
        text.ink = text.run.glyphs.empty() ? glyph.ink : text.ink.getUnion (glyph.ink);
        text.run.glyphs.push_back (glyph);
    }
    std::vector<Text> texts;
    for (auto& [number, text] : byNumber)
        texts.push_back (std::move (text));
    return texts;
}

/** The width a text is drawn at over the width its string takes in its font unsqueezed (the toolkit fits a text
    to its box by narrowing its glyphs and their advances alike), or 1 where a character is not known. */
float drawnOverNaturalWidth (GlyphWatch& watch, const Text& text)
{
    juce::String string;
    for (const auto& glyph : text.run.glyphs)
    {
        const auto c = watch.characterOf (glyph.font, glyph.number);
        if (c == 0)
            return 1.0f;
        string << juce::String::repeatedString (" ", glyph.spacesBefore) << juce::String::charToString (c);
    }
    const auto& first = text.run.glyphs.front();
    const auto& last = text.run.glyphs.back();
    const auto drawn = last.x - first.x + last.font.getStringWidthFloat (string.getLastCharacters (1));
    auto natural = first.font;
    natural.setHorizontalScale (1.0f);
    const auto full = natural.getStringWidthFloat (string);
    return full > 0.0f ? drawn / full : 1.0f;
}

/** The contrast of a colour laid over a background, as the ratio of their relative luminances (1 to 21). */
float contrast (juce::Colour colour, juce::Colour background)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto linear = [] (float v)
        { return v <= 0.04045f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f); };
        return 0.2126f * linear (c.getFloatRed()) + 0.7152f * linear (c.getFloatGreen())
               + 0.0722f * linear (c.getFloatBlue());
    };
    const auto a = luminance (background.overlaidWith (colour)), b = luminance (background);
    return (juce::jmax (a, b) + 0.05f) / (juce::jmin (a, b) + 0.05f);
}

// What a text must have to be read at 1x: most of its natural width, a font at least this many pixels high, and
// this much contrast with what lies under it.
constexpr float leastWidthShare = 0.8f, leastPixelHeight = 8.0f, leastContrast = 2.0f;

/** The texts the watch saw drawn squeezed, too small or too faint, each as "what: text (why)". */
juce::StringArray unreadableTexts (GlyphWatch& watch, const juce::String& what)
{
    juce::StringArray found;
    for (const auto& text : textsOf (watch))
    {
        const auto& first = text.run.glyphs.front();
        juce::StringArray why;
        const auto share = drawnOverNaturalWidth (watch, text);
        if (share < leastWidthShare - 0.005f)
            why.add ("drawn at " + juce::String (juce::roundToInt (100.0f * share)) + " % of its width");
        const auto height = first.font.getHeight() * first.pixelScale;
        if (height < leastPixelHeight - 0.05f)
            why.add (juce::String (height, 1) + " px high");
        // Where nothing is painted under a text, what it is read against is not known here.
        float worst = 21.0f;
        for (const auto& glyph : text.run.glyphs)
            if (!glyph.ink.isEmpty() && glyph.background.getFloatAlpha() >= 0.5f)
                worst = juce::jmin (worst, contrast (glyph.colour, glyph.background.withAlpha (1.0f)));
        if (worst < leastContrast)
            why.add ("contrast " + juce::String (worst, 2));
        if (!why.isEmpty())
            found.add (what + ": " + charactersOf (text.run) + " (" + why.joinIntoString (", ") + ") at "
                       + juce::String (first.x, 1) + ", " + juce::String (first.y, 1));
    }
    return found;
}

/** Paints the component as it stands, and returns what of its texts was cut or cannot be read, each as
    "what: text". */
juce::StringArray cutTexts (juce::Component& c, const juce::String& what)
{
    juce::StringArray cut;
    if (c.getWidth() <= 0 || c.getHeight() <= 0)
        return cut;
    const auto meant = textsEndingInDots (c);
    const auto watch = paintWatched (c);
    cut.addArray (unreadableTexts (*watch, what));
    for (const auto& run : watch->runs)
    {
        const bool overflows = std::any_of (run.glyphs.begin(), run.glyphs.end(), [] (auto& g) { return g.cut; });
        if (overflows || (endsInEllipsis (run) && !meant.contains (charactersOf (run))))
            cut.add (what + ": " + charactersOf (run) + (overflows ? " (past its area)" : "") + " at "
                     + juce::String (run.glyphs.front().x, 1) + ", " + juce::String (run.glyphs.front().y, 1));
    }
    return cut;
}

/** Whether the ink of two texts overlaps or comes too close: side by side, closer than the wider of a space
    and two fifths of the smaller font's height, so that they read as one (a squeezed text's spaces shrink with
    it); one above the other, closer than a pixel. */
bool touch (const Text& a, const Text& b)
{
    const auto& fa = a.run.glyphs.front().font;
    const auto& fb = b.run.glyphs.front().font;
    const auto space = juce::jmax (juce::jmin (fa.getStringWidthFloat (" "), fb.getStringWidthFloat (" ")),
                                   0.4f * juce::jmin (fa.getHeight(), fb.getHeight()));
    if (!a.ink.expanded (space).intersects (b.ink.expanded (space)))
        return false;
    for (const auto& ga : a.run.glyphs)
        for (const auto& gb : b.run.glyphs)
        {
            if (ga.ink.isEmpty() || gb.ink.isEmpty())
                continue;
            const bool sideBySide = ga.ink.getY() < gb.ink.getBottom() && gb.ink.getY() < ga.ink.getBottom();
            const auto gap = juce::jmax (gb.ink.getX() - ga.ink.getRight(), ga.ink.getX() - gb.ink.getRight());
            if (sideBySide ? gap < space : ga.ink.expanded (0.5f).intersects (gb.ink.expanded (0.5f)))
                return true;
        }
    return false;
}

/** The knob whose caption is centred nearest the point of root, among those whose caption's box holds it, or
    null. */
const HM_Slider* knobCaptionedAt (juce::Component& root, juce::Point<float> point)
{
    const HM_Slider* found = nullptr;
    auto nearest = std::numeric_limits<float>::max();
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (&c != &root && !c.isVisible())
            return;
        if (auto* knob = dynamic_cast<HM_Slider*> (&c); knob != nullptr && knob->label.isVisible())
        {
            const auto box = root.getLocalArea (&knob->label, knob->label.getLocalBounds()).toFloat();
            if (box.contains (point) && std::abs (box.getCentreX() - point.x) < nearest)
            {
                nearest = std::abs (box.getCentreX() - point.x);
                found = knob;
            }
        }
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    return found;
}

/** Whether two knobs' captions on one row stand closer than this share of their font's height: a gap little
    wider than a word's space reads the two names as one ("Attack Release" for two knobs). */
constexpr float leastCaptionGap = 0.75f;

bool captionsTooClose (const Text& a, const Text& b)
{
    const auto height = juce::jmin (a.run.glyphs.front().font.getHeight() * a.run.glyphs.front().pixelScale,
                                    b.run.glyphs.front().font.getHeight() * b.run.glyphs.front().pixelScale);
    const bool oneRow = std::abs (a.ink.getBottom() - b.ink.getBottom()) < 0.5f * height
                        || std::abs (a.ink.getCentreY() - b.ink.getCentreY()) < 0.5f * height;
    const auto gap = juce::jmax (b.ink.getX() - a.ink.getRight(), a.ink.getX() - b.ink.getRight());
    return oneRow && gap < leastCaptionGap * height;
}

/** Paints the component as it stands, and returns every two of its texts that overlap or touch, and every two
    captions of neighbouring knobs that stand too close, each as "what: text touches text". */
juce::StringArray collidingTexts (juce::Component& c, const juce::String& what)
{
    juce::StringArray found;
    if (c.getWidth() <= 0 || c.getHeight() <= 0)
        return found;
    const auto texts = textsOf (*paintWatched (c));
    std::vector<const HM_Slider*> knobs;
    for (const auto& text : texts)
        knobs.push_back (knobCaptionedAt (c, text.ink.getCentre()));
    auto place = [] (const Text& t)
    { return " at " + juce::String (t.ink.getX(), 1) + ", " + juce::String (t.ink.getY(), 1); };
    for (size_t i = 0; i < texts.size(); ++i)
    {
        const auto& a = texts[i];
        for (size_t j = i + 1; j < texts.size(); ++j)
        {
            const auto& b = texts[j];
            // The same text a pixel or two aside is its shadow.
            const bool shadow = charactersOf (a.run) == charactersOf (b.run)
                                && a.ink.getPosition().getDistanceFrom (b.ink.getPosition()) <= 3.0f;
            if (!shadow && touch (a, b))
                found.add (what + ": \"" + charactersOf (a.run) + "\"" + place (a) + " touches \""
                           + charactersOf (b.run) + "\"" + place (b));
            else if (knobs[i] != nullptr && knobs[j] != nullptr && knobs[i] != knobs[j] && captionsTooClose (a, b))
                found.add (what + ": \"" + charactersOf (a.run) + "\"" + place (a) + " stands too close to \""
                           + charactersOf (b.run) + "\"" + place (b));
        }
    }
    return found;
}

/** Every juce combo box under root, each shown with every one of its items in turn. */
juce::StringArray cutComboItems (juce::Component& root, const juce::String& what)
{
    juce::StringArray cut;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (!c.isVisible())
            return;
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        {
            const auto shown = box->getText();
            for (int i = 0; i < box->getNumItems(); ++i)
            {
                box->setText (box->getItemText (i), juce::dontSendNotification);
                cut.addArray (cutTexts (*box, what + " " + box->getName()));
            }
            box->setText (shown, juce::dontSendNotification);
            return;
        }
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    return cut;
}

/** Every item of a menu built from the system's icon items, at the size the menu gives it. */
juce::StringArray cutMenuItems (const juce::PopupMenu& menu, const juce::String& what, int minimumWidth = 0)
{
    juce::StringArray cut;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto* item = dynamic_cast<CustomMenuItem*> (it.getItem().customComponent.get()))
        {
            int w = 0, h = 0;
            item->getIdealSize (w, h);
            item->setSize (juce::jmax (w, minimumWidth), h);
            cut.addArray (cutTexts (*item, what + " menu"));
        }
    return cut;
}

/** The icon boxes under root: each opens a menu at least as wide as the box. */
juce::StringArray cutIconBoxItems (juce::Component& root, const juce::String& what)
{
    juce::StringArray cut;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (auto* box = dynamic_cast<HM_IconComboBox*> (&c))
        {
            juce::PopupMenu menu;
            for (int i = 0; i < box->icons.size(); ++i)
                menu.addCustomItem (i + 1, std::make_unique<CustomMenuItem> (box->icons[i], box->texts[i], 0), nullptr,
                                    "title");
            cut.addArray (cutMenuItems (menu, what + " " + box->getName(), box->getWidth()));
        }
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    return cut;
}

juce::String listed (const juce::StringArray& cut) { return cut.joinIntoString ("\n"); }
} // namespace

TEST (WholeText, ATextTooLongForItsBoxIsSeenCutAndOneThatFitsIsNot)
{
    widgets_test::StyleScope style;
    // A label, a text button and a text drawn with the ellipsis flag, each too narrow (the toolkit squeezes and
    // wraps a text before it cuts it) and then wide enough.
    struct Drawn : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.setFont (14.0f);
            g.drawText ("Export all preset packs to a folder", getLocalBounds(), juce::Justification::centredLeft,
                        true);
        }
    };
    juce::Label label ("label", "Export all preset packs to a folder");
    juce::TextButton button ("Export all preset packs to a folder");
    Drawn drawn;
    const struct
    {
        juce::Component* component;
        int narrowWidth;
    } rows[] = {{&label, 24}, {&button, 40}, {&drawn, 24}};
    for (const auto& row : rows)
    {
        row.component->setSize (row.narrowWidth, 24);
        EXPECT_FALSE (cutTexts (*row.component, "narrow").isEmpty()) << row.narrowWidth;
        row.component->setSize (300, 24);
        EXPECT_TRUE (cutTexts (*row.component, "wide").isEmpty()) << row.narrowWidth;
    }
    // A text that means its dots is not taken for a cut one.
    juce::TextButton options ("Options...");
    options.setSize (200, 24);
    EXPECT_TRUE (cutTexts (options, "options").isEmpty());
}

TEST (WholeText, TextsThatTouchAreSeenAndTextsApartOrShadowedAreNot)
{
    widgets_test::StyleScope style;
    // Two captions on one baseline (the second placed at `second`), optionally with a shadow under the first.
    struct Captions : juce::Component
    {
        float second = 0.0f;
        bool shadow = false;
        void paint (juce::Graphics& g) override
        {
            g.setFont (14.0f);
            if (shadow)
            {
                g.setColour (juce::Colours::black);
                g.drawSingleLineText ("Attack", 11, 31);
            }
            g.setColour (juce::Colours::white);
            g.drawSingleLineText ("Attack", 10, 30);
            g.drawSingleLineText ("Release", juce::roundToInt (second), 30);
        }
    };
    Captions captions;
    captions.setSize (300, 50);
    const auto attackEnd = 10.0f + juce::Font (14.0f).getStringWidthFloat ("Attack");
    const struct
    {
        float second;
        bool shadow, collides;
    } rows[] = {
        {attackEnd + 30.0f, false, false}, {attackEnd + 30.0f, true, false}, {attackEnd, false, true},
        {attackEnd - 8.0f, false, true},   {attackEnd, true, true},
    };
    for (const auto& row : rows)
    {
        captions.second = row.second;
        captions.shadow = row.shadow;
        EXPECT_EQ (!collidingTexts (captions, "captions").isEmpty(), row.collides)
            << row.second << " " << row.shadow << "\n"
            << listed (collidingTexts (captions, "captions"));
    }
}

TEST (WholeText, ATextSqueezedTooSmallOrTooFaintIsSeenAndAReadableOneIsNot)
{
    widgets_test::StyleScope style;
    // One text on a light ground, in a box of the given width (the toolkit narrows a text to fit its box).
    struct Drawn : juce::Component
    {
        float fontHeight = 14.0f;
        juce::Colour colour = juce::Colours::black;
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xfff4f4f4));
            g.setColour (colour);
            g.setFont (fontHeight);
            g.drawFittedText ("Threshold", getLocalBounds(), juce::Justification::centred, 1, 0.5f);
        }
    } drawn;
    const auto natural = juce::Font (14.0f).getStringWidthFloat ("Threshold");
    const struct
    {
        float width, fontHeight;
        juce::Colour colour;
        bool unreadable;
    } rows[] = {
        {natural + 10.0f, 14.0f, juce::Colours::black, false},
        {0.9f * natural, 14.0f, juce::Colours::black, false},
        {0.7f * natural, 14.0f, juce::Colours::black, true},
        {natural + 10.0f, 7.0f, juce::Colours::black, true},
        {natural + 10.0f, 14.0f, juce::Colour (0xffc0c0c0), true},
        {natural + 10.0f, 14.0f, juce::Colours::black.withAlpha (0.25f), true},
    };
    for (const auto& row : rows)
    {
        drawn.fontHeight = row.fontHeight;
        drawn.colour = row.colour;
        drawn.setSize (juce::roundToInt (row.width), 30);
        EXPECT_EQ (!cutTexts (drawn, "drawn").isEmpty(), row.unreadable)
            << row.width << " " << row.fontHeight << " " << row.colour.toString() << "\n"
            << listed (cutTexts (drawn, "drawn"));
    }
}

TEST (WholeText, NeighbouringKnobsCaptionsCloserThanALettersHeightAreSeen)
{
    widgets_test::StyleScope style;
    // Two knobs side by side, their captions a given share of the captions' font height apart.
    struct Row : juce::Component
    {
        HM_Slider attack{nullptr}, release{nullptr};
        Row()
        {
            for (auto* knob : {&attack, &release})
            {
                knob->drawAsKnob = true;
                addAndMakeVisible (*knob);
            }
            attack.label.setName ("Attack");
            release.label.setName ("Release");
        }
    } row;
    const auto font = row.attack.label.getFont();
    const auto halfWidths = 0.5f * (font.getStringWidthFloat ("Attack") + font.getStringWidthFloat ("Release"));
    row.setSize (300, 80);
    for (const auto& [share, tooClose] : {std::pair (0.5f, true), std::pair (1.5f, false)})
    {
        const auto knob = 60;
        row.attack.setBounds (20, 0, knob, knob);
        row.release.setBounds (20 + juce::roundToInt (halfWidths + share * font.getHeight()), 0, knob, knob);
        const auto found = collidingTexts (row, "knobs");
        EXPECT_EQ (!found.isEmpty(), tooClose) << share << "\n" << listed (found);
    }
}

TEST (WholeText, EveryEffectsEditorAtItsNominalSizeShowsItsTextsWhole)
{
    widgets_test::StyleScope style;
    if (!haveDisplay() || !waitForPaintedInterface())
        GTEST_SKIP() << "needs a display";
    juce::SharedResourcePointer<MySharedData> shared;
    juce::StringArray cut, collided;
    int editors = 0;
    for (int type = 0; type < 64; ++type)
    {
        std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance ((INTERNAL_PLUGIN_TYPE) type));
        if (effect == nullptr)
            continue;
        const auto what = effect->getName() + " (" + juce::String (type) + ")";
        {
            AP_Editor editor (effect->createNativeUI(), effect.get());
            ++editors;
            // On screen, as a user sees it: views draw only while they are seen.
            ASSERT_TRUE (showOnDesktop (editor, editor.getBounds().withPosition (40, 40))) << what;
            cantrel::test::pumpFor (150);
            // First the knobs' values, shown for a moment after they are made, then their names.
            cut.addArray (cutTexts (editor, what));
            cantrel::test::pumpFor (NameAndValueLabel::changeMs + 100);
            cut.addArray (cutTexts (editor, what));
            collided.addArray (collidingTexts (editor, what));
            cut.addArray (cutComboItems (editor, what));
            cut.addArray (cutIconBoxItems (editor, what));
            cut.addArray (cutMenuItems (editor.getLayout().buildMainMenu(), what + " main"));

            // The knobs' parameter menus.
            std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
            {
                if (auto* knob = dynamic_cast<HM_Slider*> (&c); knob != nullptr && knob->getMidiParam() != nullptr)
                    cut.addArray (
                        cutMenuItems (getMidiParamMenu (knob->getMidiParam(), false), what + " " + knob->getName()));
                for (auto* child : c.getChildren())
                    walk (*child);
            };
            walk (editor);

            // With the modulation strip open, once its slots have slid to their places.
            editor.getLayout().setModBarVisible (true);
            auto& animator = juce::Desktop::getInstance().getAnimator();
            EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !animator.isAnimating(); }, 20000)) << what;
            cut.addArray (cutTexts (editor, what + " with the strip"));
            collided.addArray (collidingTexts (editor, what + " with the strip"));
            editor.removeFromDesktop();
        }
        effect.reset();
    }
    EXPECT_GT (editors, 20);
    cut.removeDuplicates (false);
    EXPECT_TRUE (cut.isEmpty()) << listed (cut);
    collided.removeDuplicates (false);
    EXPECT_TRUE (collided.isEmpty()) << listed (collided);
}

/** The first component under root of the type. */
template <typename Type>
Type* findIn (juce::Component& root)
{
    if (auto* found = dynamic_cast<Type*> (&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findIn<Type> (*child))
            return found;
    return nullptr;
}

TEST (WholeText, TheCompressorsAndTheAnalysersOtherViewsShowTheirTextsApart)
{
    widgets_test::StyleScope style;
    if (!haveDisplay() || !waitForPaintedInterface())
        GTEST_SKIP() << "needs a display";
    juce::SharedResourcePointer<MySharedData> shared;
    juce::StringArray cut, collided;
    auto settle = [] { cantrel::test::pumpFor (NameAndValueLabel::changeMs + 100); };
    {
        std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance (COMPRESSOR));
        AP_Editor editor (effect->createNativeUI(), effect.get());
        ASSERT_TRUE (showOnDesktop (editor, editor.getBounds().withPosition (40, 40)));
        auto* ui = findIn<CompressorUI> (editor);
        ASSERT_NE (ui, nullptr);
        for (auto* view : {&ui->responseButton, &ui->inputButton})
        {
            view->triggerClick();
            settle();
            ASSERT_TRUE (view->getToggleState()) << view->getName();
            cut.addArray (cutTexts (editor, "compressor, " + view->getName() + " view"));
            collided.addArray (collidingTexts (editor, "compressor, " + view->getName() + " view"));
        }
        ui->historyButton.triggerClick();
        settle();
        editor.removeFromDesktop();
    }
    {
        std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance (AUDIOVISUAL));
        AP_Editor editor (effect->createNativeUI(), effect.get());
        ASSERT_TRUE (showOnDesktop (editor, editor.getBounds().withPosition (40, 40)));
        auto* ui = findIn<AudioVisualUI> (editor);
        ASSERT_NE (ui, nullptr);
        const auto shown = ui->viewBox.getSelectedId();
        for (int i = 0; i < ui->viewBox.getNumItems(); ++i)
        {
            ui->viewBox.setSelectedItemIndex (i, juce::sendNotificationSync);
            settle();
            cut.addArray (cutTexts (editor, "analyser, " + ui->viewBox.getText() + " view"));
            collided.addArray (collidingTexts (editor, "analyser, " + ui->viewBox.getText() + " view"));
        }
        ui->viewBox.setSelectedId (shown, juce::sendNotificationSync);
        editor.removeFromDesktop();
    }
    cut.removeDuplicates (false);
    EXPECT_TRUE (cut.isEmpty()) << listed (cut);
    collided.removeDuplicates (false);
    EXPECT_TRUE (collided.isEmpty()) << listed (collided);
}

TEST (WholeText, TheEQsBandBoxLeavesTheGraphsAxisLabelsClear)
{
    widgets_test::StyleScope style;
    if (!haveDisplay() || !waitForPaintedInterface())
        GTEST_SKIP() << "needs a display";
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance (TANDRY_EQ));
    AP_Editor editor (effect->createNativeUI(), effect.get());
    ASSERT_TRUE (showOnDesktop (editor, editor.getBounds().withPosition (40, 40)));
    auto* ui = findIn<TandryEditor> (editor);
    ASSERT_NE (ui, nullptr);
    cantrel::test::pumpFor (100);
    // The box shows once a band is chosen on the graph.
    realClick (ui->graph, ui->graph.getFilterXY (2, true).roundToInt());
    cantrel::test::pumpFor (100);
    ASSERT_TRUE (ui->bandBox.isShowing());
    // The graph draws its gain labels right-aligned in the 22 pixels at its left, and its frequency labels in the
    // 14 pixels along its bottom.
    const auto box = ui->graph.getLocalArea (&ui->bandBox, ui->bandBox.getLocalBounds());
    const auto w = ui->graph.getWidth(), h = ui->graph.getHeight();
    EXPECT_FALSE (box.intersects (juce::Rectangle<int> (0, 0, 22, h))) << box.toString();
    EXPECT_FALSE (box.intersects (juce::Rectangle<int> (0, h - 14, w, 14))) << box.toString();
    editor.removeFromDesktop();
}

TEST (WholeText, TheAnalysersFrequencyLabelsLieClearOfTheRowOfTheirFrequency)
{
    widgets_test::StyleScope style;
    juce::SharedResourcePointer<MySharedData> shared;
    // The row a tone of the label's frequency lights is where the label's own grid line lies: a label drawn
    // across it would hide the tone it names.
    Spectrogram spectrogram (nullptr);
    for (const auto height : {120, 286, 400})
    {
        spectrogram.setSize (590, height);
        const auto texts = textsOf (*paintWatched (spectrogram));
        int labels = 0;
        for (const auto& text : texts)
        {
            const auto hz = charactersOf (text.run).getIntValue();
            if (hz <= 0)
                continue;
            ++labels;
            const auto row = (float) height * (1.0f - AudioSpectrumMel.convertTo0to1 ((float) hz)) + 0.5f;
            EXPECT_TRUE (text.ink.getBottom() < row - 2.0f || text.ink.getY() > row + 2.0f)
                << hz << " Hz at height " << height << ": ink " << text.ink.toString() << ", row " << row;
            // Clear of the view's edges, where its bevel lies.
            EXPECT_GE (text.ink.getY(), 3.0f) << hz << " Hz at height " << height;
            EXPECT_LE (text.ink.getBottom(), (float) height - 3.0f) << hz << " Hz at height " << height;
        }
        EXPECT_EQ (labels, 3) << height;
    }
}

TEST (WholeText, TheAccountWindowsSectionsShowTheirTextsWhole)
{
    widgets_test::StyleScope style;
    if (!haveDisplay() || !waitForPaintedInterface())
        GTEST_SKIP() << "needs a display";
    juce::SharedResourcePointer<MySharedData> shared;
    AccountUI window (nullptr);
    ASSERT_TRUE (showOnDesktop (window, window.getBounds().withPosition (40, 40)));
    window.resized();
    juce::StringArray cut, collided;
    for (int section = 0; section < window.sections.size(); ++section)
    {
        window.sectionSelector.selectAt (117 * section + 10);
        cantrel::test::pumpFor (50);
        cut.addArray (cutTexts (window, "account section " + juce::String (section)));
        cut.addArray (cutComboItems (window, "account section " + juce::String (section)));
        collided.addArray (collidingTexts (window, "account section " + juce::String (section)));
    }
    window.removeFromDesktop();
    cut.removeDuplicates (false);
    EXPECT_TRUE (cut.isEmpty()) << listed (cut);
    collided.removeDuplicates (false);
    EXPECT_TRUE (collided.isEmpty()) << listed (collided);
}

TEST (WholeText, ThePluginListShowsItsColumnsAndButtonsWhole)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    juce::SharedResourcePointer<MySharedData> shared;
    ASSERT_TRUE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (MySharedData::managePluginsCommand)));
    juce::Component::SafePointer<PluginListWindow> window;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* w = dynamic_cast<PluginListWindow*> (juce::Desktop::getInstance().getComponent (i)))
            window = w;
    ASSERT_NE (window.getComponent(), nullptr);

    juce::PluginDescription echo;
    echo.name = "Echo";
    echo.manufacturerName = "Someone";
    echo.category = "Delay";
    echo.pluginFormatName = "VST3";
    echo.fileOrIdentifier = "/nowhere/Echo.vst3";
    shared->knownPluginList.addType (echo);
    cantrel::test::pumpFor (200);

    const auto cut = cutTexts (*window, "plug-in list");
    EXPECT_TRUE (cut.isEmpty()) << listed (cut);
    const auto collided = collidingTexts (*window, "plug-in list");
    EXPECT_TRUE (collided.isEmpty()) << listed (collided);
    delete window.getComponent();
    shared->knownPluginList.clear();
}

TEST (WholeText, EveryModulatorsEditorInASlotShowsItsTextsWholeAndApart)
{
    widgets_test::StyleScope style;
    if (!haveDisplay() || !waitForPaintedInterface())
        GTEST_SKIP() << "needs a display";
    cantrel::test::ModWorld world;
    juce::ReferenceCountedArray<AutoMod> mods;
    // The meta and MIDI modulators have no editor of their own: their panels live in the strip, seen with each
    // effect's editor.
    for (auto* mod : std::initializer_list<AutoMod*>{new WaveGenMod(), new EnvFollMod(), new ADSRMod(), new SeqMod(),
                                                     new CurveMod(), new AudioMod()})
        mods.add (mod);
    // A slot of its own, and a wide slot of the strip under an editor: the slot's editor area leaves its header and
    // margins, and a row that scrolls gives its scroll bar's height too.
    const auto scrollBar = juce::Viewport().getScrollBarThickness();
    const juce::Point<int> sizes[] = {{250, 180},
                                      {ModRow::wideSlot - 8, AP_Layout::stripHeight - 24},
                                      {ModRow::wideSlot - 8, AP_Layout::stripHeight - 24 - scrollBar}};
    juce::StringArray cut, collided;
    for (const auto size : sizes)
        for (auto* mod : mods)
        {
            const auto what = mod->getName() + " editor at " + juce::String (size.x) + " x " + juce::String (size.y);
            // On the style's background, at the size of a modulator slot's editor area.
            struct Backdrop : ColorShiftingComponent
            {
                void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleColourIds::background)); }
            } backdrop;
            std::unique_ptr<juce::Component> editor (mod->getEditor());
            ASSERT_NE (editor, nullptr) << what;
            backdrop.addAndMakeVisible (*editor);
            editor->setBounds (0, 0, size.x, size.y);
            ASSERT_TRUE (showOnDesktop (backdrop, {40, 40, size.x, size.y})) << what;
            cantrel::test::pumpFor (NameAndValueLabel::changeMs + 100);
            cut.addArray (cutTexts (backdrop, what));
            collided.addArray (collidingTexts (backdrop, what));
            backdrop.removeFromDesktop();
            backdrop.removeChildComponent (editor.get());
        }
    cut.removeDuplicates (false);
    EXPECT_TRUE (cut.isEmpty()) << listed (cut);
    collided.removeDuplicates (false);
    EXPECT_TRUE (collided.isEmpty()) << listed (collided);
}
