/*
 * Decides for each font request whether the installed family or a built-in face draws it, and
 * gives the same answer when the framework looks a face up by name. The constructor checks the
 * system's families once and loads the built-in faces. The resulting flags steer both the font
 * makers and builtInFor, which keeps the two routes in agreement.
 */
#include "editor/MirelTypefaces.h"

#include "MirelFontData.h"

namespace
{
const juce::String sansFamily{"Helvetica Neue"};
const juce::String monoFamily{"Menlo"};
// A font made from a built-in face goes by that face's own family name. builtInFor compares names
// exactly, so these strings must match the names inside the font data.
const juce::String builtInSansFamily{"Inter"};
const juce::String builtInMonoFamily{"DejaVu Sans Mono"};
const juce::String smallMonoFamily{"Noto Mono"};

juce::Typeface::Ptr load(const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
}

juce::Font fontFor(const juce::Typeface::Ptr& typeface, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(typeface)).withHeight(height);
#else
    return juce::Font(typeface).withHeight(height);
#endif
}

juce::Font namedFont(const juce::String& family, float height, int styleFlags)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(family, height, styleFlags));
#else
    return juce::Font(family, height, styleFlags);
#endif
}
} // namespace

JUCE_IMPLEMENT_SINGLETON(MirelTypefaces)

MirelTypefaces& MirelTypefaces::get()
{
    // The desktop keeps the default look-and-feel. Made first, it is deleted after this
    // object at shutdown, so the destructor can still hand the default back.
    juce::Desktop::getInstance();
    return *getInstance();
}

MirelTypefaces::MirelTypefaces()
{
    const auto families = juce::Font::findAllTypefaceNames();
    systemHasSans = families.contains(sansFamily);
    // The Light style is checked on its own: a system can have the family without it, and light()
    // then uses the built-in Light face.
    systemHasSansLight = systemHasSans && juce::Font::findAllTypefaceStyles(sansFamily).contains("Light");
    systemHasMono = families.contains(monoFamily);

    sansRegular = load(MirelFontData::InterRegular_otf, MirelFontData::InterRegular_otfSize);
    sansBold = load(MirelFontData::InterBold_otf, MirelFontData::InterBold_otfSize);
    sansLight = load(MirelFontData::InterLight_otf, MirelFontData::InterLight_otfSize);
    monoRegular = load(MirelFontData::DejaVuSansMono_ttf, MirelFontData::DejaVuSansMono_ttfSize);
    monoBold = load(MirelFontData::DejaVuSansMonoBold_ttf, MirelFontData::DejaVuSansMonoBold_ttfSize);
    monoSmall = load(MirelFontData::NotoMonoRegular_ttf, MirelFontData::NotoMonoRegular_ttfSize);

    // Look-ups can reach getTypefaceForFont from here on, so the flags and faces are filled in
    // first.
    juce::LookAndFeel::setDefaultLookAndFeel(this);
}

MirelTypefaces::~MirelTypefaces()
{
    // Another look may have become the default in the meantime; that one is left in place.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);

    clearSingletonInstance();
}

juce::Font MirelTypefaces::sans(float height, int styleFlags)
{
    if (systemHasSans)
        return namedFont(sansFamily, height, styleFlags);

    // No italic face is loaded, so bold picks the face and italic is applied to the finished font.
    auto font = fontFor((styleFlags & juce::Font::bold) != 0 ? sansBold : sansRegular, height);
    return (styleFlags & juce::Font::italic) != 0 ? font.italicised() : font;
}

juce::Font MirelTypefaces::light(float height)
{
    if (systemHasSansLight)
        return namedFont(sansFamily, height, juce::Font::plain).withTypefaceStyle("Light");

    return fontFor(sansLight, height);
}

juce::Font MirelTypefaces::mono(float height, int styleFlags)
{
    // Tested first, so it also holds where Menlo is installed. The limit itself is excluded: 8.5
    // takes the small face, 9.0 goes on.
    if (height < smallMonoHeight)
        return fontFor(monoSmall, height);

    if (systemHasMono)
        return namedFont(monoFamily, height, styleFlags);

    auto font = fontFor((styleFlags & juce::Font::bold) != 0 ? monoBold : monoRegular, height);
    return (styleFlags & juce::Font::italic) != 0 ? font.italicised() : font;
}

juce::Typeface::Ptr MirelTypefaces::builtInFor(const juce::String& family, const juce::String& style) const
{
    const bool bold = style.containsIgnoreCase("Bold");
    // The built-in names match on every system, the platform's name only where the system lacks
    // that family.
    const bool isSans = family == builtInSansFamily || family == builtInSansFamily + " Light" ||
                        (family == sansFamily && !systemHasSans);
    const bool isMono = family == builtInMonoFamily || (family == monoFamily && !systemHasMono);

    if (isSans)
    {
        // Bold is tested before Light: a font of family "Inter Light" made bold still has the
        // light family name and must get the bold face.
        if (bold)
            return sansBold;
        if (style.containsIgnoreCase("Light") || family.endsWith(" Light"))
            return sansLight;
        return sansRegular;
    }

    if (isMono)
        return bold ? monoBold : monoRegular;

    if (family == smallMonoFamily)
        return monoSmall;

    // Null sends getTypefaceForFont on to the ordinary V4 look-up.
    return nullptr;
}

juce::Typeface::Ptr MirelTypefaces::getTypefaceForFont(const juce::Font& font)
{
    if (auto face = builtInFor(font.getTypefaceName(), font.getTypefaceStyle()))
        return face;

    return juce::LookAndFeel_V4::getTypefaceForFont(font);
}
