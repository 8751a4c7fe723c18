#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The plug-in's settings as files, in the forms they travel in between hosts and the command:

    - state: the bytes the processor's getStateInformation writes (the framework's binary
      envelope "VC2!", a length and one line of XML), as a host or the Standalone's
      "Save current state..." stores them;
    - xml: the same state as a plain XML document;
    - vstPreset: a VST3 preset file (.vstpreset) as VST3 hosts write it: a header with the
      component's class ID, the component state in a 'Comp' chunk (the plug-in's state
      followed by the VST3 wrapper's private block, which holds the host's bypass switch),
      an empty controller state in a 'Cont' chunk and the chunk list at the end.

    Reading takes any of the three (told apart by their contents, not their names), checks
    that the file is whole, belongs to this plug-in and holds its state, and returns the state
    bytes for setStateInformation, through which old states migrate as in the plug-in.
    Writing produces the XML and the .vstpreset that the plug-in loads in a DAW. */
class PresetFile
{
public:
    enum class Kind
    {
        state,
        xml,
        vstPreset
    };

    struct Loaded
    {
        juce::MemoryBlock state; ///< the plug-in's state, for setStateInformation
        Kind kind = Kind::state; ///< what the file was
        juce::String error;      ///< one line naming what is wrong; empty when loaded

        bool ok() const noexcept { return error.isEmpty(); }
    };

    /** Reads a preset file. stateTag is the root element of the processor's state, compared
        without case as the processor compares it. The error names the file. */
    static Loaded load(const juce::File& file, const juce::String& stateTag);

    /** The same for bytes in memory; the error does not name a file. */
    static Loaded parse(const void* data, size_t size, const juce::String& stateTag);

    /** The kind a file name asks for when writing: .vstpreset or .xml (any case); nothing else. */
    static std::optional<Kind> kindForName(const juce::String& name);

    /** A file's contents for a state (bytes from getStateInformation); empty when the state
        does not parse. */
    static juce::MemoryBlock encode(const juce::MemoryBlock& state, Kind kind);

    /** Writes encode(state, kind) to file; returns the one-line reason of a failure or an empty string. */
    static juce::String write(const juce::File& file, const juce::MemoryBlock& state, Kind kind);

    /** The class ID of the plug-in's VST3 component, 32 hexadecimal digits as preset files spell
        it. The framework's VST3 wrapper derives it from the manufacturer and plug-in codes. */
    static juce::String vst3ClassId();

    /** Larger files are refused unread (the VST3 wrapper, too, takes no state of 100 MB or more). */
    static constexpr juce::int64 maxFileSize = 100 * 1024 * 1024;

    /** Size of a VST3 preset file's header: 'VST3', version, class ID, chunk-list offset. */
    static constexpr size_t vstPresetHeaderSize = 48;
};
