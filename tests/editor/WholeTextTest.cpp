// Every text a panel, the toolbar, the account window, the plug-in list or a menu draws at its nominal size is
// drawn whole: the toolkit ends a text that does not fit its box with an ellipsis, so the glyphs each paint
// sends to the renderer are watched for one.

#include "EditorTestWorld.h"
#include "account/AccountUI.h"
#include "core/PluginTypes.h"
#include "editor/AP_Editor.h"
#include "pluginwindows/PluginListWindow.h"
#include "shared/MySharedData.h"
#include "ui/HM_ComboBox.h"
#include "ui/HM_Slider.h"
#include "ui/NameAndValueLabel.h"

#include <algorithm>
#include <vector>

using namespace editor_test;

namespace
{
/** A software renderer that also notes every glyph it draws, as runs of one font along one baseline. */
class GlyphWatch : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Glyph
    {
        juce::Font font;
        int number;
        float x, y;
        bool cut;
    };
    /** Glyphs along one baseline, left to right (a squeezed text and the dots after it differ in font). */
    struct Run
    {
        std::vector<Glyph> glyphs;
    };

    explicit GlyphWatch (const juce::Image& image)
        : juce::LowLevelGraphicsSoftwareRenderer (image)
    {
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto& font = getFont();
        // The glyph's ink, placed as the renderer places it; a glyph that reaches more than a pixel past the
        // area being painted is cut.
        juce::Path outline;
        font.getTypefacePtr()->getOutlineForGlyph (glyphNumber, outline);
        const auto ink = outline.getBoundsTransformed (
            juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight())
                .followedBy (t));
        const auto clip = getClipBounds().toFloat().expanded (1.0f);
        const bool cut = !ink.isEmpty() && !clip.contains (ink);
        const Glyph glyph{font, glyphNumber, t.getTranslationX(), t.getTranslationY(), cut};
        if (runs.empty() || std::abs (runs.back().glyphs.back().y - glyph.y) > 0.5f
            || runs.back().glyphs.back().x >= glyph.x)
            runs.push_back ({});
        runs.back().glyphs.push_back (glyph);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    std::vector<Run> runs;
};

/** The printable characters a run shows (the renderer is not sent spaces). */
juce::String charactersOf (const GlyphWatch::Run& run)
{
    juce::String printable;
    for (juce::juce_wchar c = 33; c < 127; ++c)
        printable += juce::String::charToString (c);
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

/** Paints the component as it stands, and returns what of its texts was cut, each as "what: text". */
juce::StringArray cutTexts (juce::Component& c, const juce::String& what)
{
    juce::StringArray cut;
    if (c.getWidth() <= 0 || c.getHeight() <= 0)
        return cut;
    const auto meant = textsEndingInDots (c);
    // Kept pictures are shown again as images; the texts are seen only while drawn anew.
    std::function<void (juce::Component&)> drawAnew = [&] (juce::Component& child)
    {
        child.setCachedComponentImage (nullptr);
        for (auto* grandChild : child.getChildren())
            drawAnew (*grandChild);
    };
    drawAnew (c);
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    GlyphWatch watch (image);
    {
        juce::Graphics g (watch);
        c.paintEntireComponent (g, true);
    }
    for (const auto& run : watch.runs)
    {
        const bool overflows = std::any_of (run.glyphs.begin(), run.glyphs.end(), [] (auto& g) { return g.cut; });
        if (overflows || (endsInEllipsis (run) && !meant.contains (charactersOf (run))))
            cut.add (what + ": " + charactersOf (run) + (overflows ? " (past its area)" : "") + " at "
                     + juce::String (run.glyphs.front().x, 1) + ", " + juce::String (run.glyphs.front().y, 1));
    }
    return cut;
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

TEST (WholeText, EveryEffectsEditorAtItsNominalSizeShowsItsTextsWhole)
{
    widgets_test::StyleScope style;
    if (!haveDisplay() || !waitForPaintedInterface())
        GTEST_SKIP() << "needs a display";
    juce::SharedResourcePointer<MySharedData> shared;
    juce::StringArray cut;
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
            editor.removeFromDesktop();
        }
        effect.reset();
    }
    EXPECT_GT (editors, 20);
    cut.removeDuplicates (false);
    EXPECT_TRUE (cut.isEmpty()) << listed (cut);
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
    juce::StringArray cut;
    for (int section = 0; section < window.sections.size(); ++section)
    {
        window.sectionSelector.selectAt (117 * section + 10);
        cantrel::test::pumpFor (50);
        cut.addArray (cutTexts (window, "account section " + juce::String (section)));
        cut.addArray (cutComboItems (window, "account section " + juce::String (section)));
    }
    window.removeFromDesktop();
    cut.removeDuplicates (false);
    EXPECT_TRUE (cut.isEmpty()) << listed (cut);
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
    delete window.getComponent();
    shared->knownPluginList.clear();
}
