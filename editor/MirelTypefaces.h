#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The typefaces behind the editor's fonts.

    The style asks the platform for "Helvetica Neue" (plain, bold and Light) and
    "Menlo". Where the platform lacks them, the editor draws with open fonts built
    into the plug-in instead: Inter (Regular, Bold, Light), a neo-grotesque close to
    Helvetica Neue in shape and width, and DejaVu Sans Mono, the face Menlo was
    derived from.

    Numbers set below 9 px are drawn in Noto Mono on every platform, plain even where
    bold is asked for: its zero is an empty oval and its minus a long dash, where the
    slashed or dotted zeros of Menlo and its substitutes fill in at that size and read
    as eights ("-0.30" as "-0.38"). The face has the same advance, so the layouts hold.

    Fonts handed out by mirel::style carry their typeface, but a caller that changes a
    font's style afterwards (a light font made bold, a bold mono font made plain)
    makes the framework look the face up again by family name through the default
    look-and-feel. This object is therefore also installed as the default
    look-and-feel for the lifetime of the library: it is an ordinary V4 look except
    that it answers those look-ups with the built-in faces. It lives until the
    framework shuts down. */
class MirelTypefaces : public juce::LookAndFeel_V4, private juce::DeletedAtShutdown
{
public:
    /** The shared instance; creating it installs it as the default look-and-feel. */
    static MirelTypefaces& get();

    juce::Font sans(float height, int styleFlags);
    juce::Font light(float height);
    /** The monospaced face for numbers; below smallMonoHeight, the small-number face. */
    juce::Font mono(float height, int styleFlags);

    static constexpr float smallMonoHeight = 9.0f;

    /** True when the named family is drawn from the built-in fonts on this system. */
    bool substitutesSans() const noexcept { return !systemHasSans; }
    bool substitutesMono() const noexcept { return !systemHasMono; }

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(MirelTypefaces)

private:
    MirelTypefaces();
    ~MirelTypefaces() override;

    juce::Typeface::Ptr builtInFor(const juce::String& family, const juce::String& style) const;

    bool systemHasSans = false, systemHasSansLight = false, systemHasMono = false;
    juce::Typeface::Ptr sansRegular, sansBold, sansLight, monoRegular, monoBold, monoSmall;
};
