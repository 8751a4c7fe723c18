/*
 * Converts presets between files and the processor's binary state. Reading goes from load to
 * parse, which picks the format by the leading bytes, not by the file's name; a VST3 preset is
 * unwrapped to its component state, and each format ends in fromXml, which checks the root element
 * and builds the state afresh. Writing goes from write to encode, which lays out the bytes in
 * memory before the file is touched. Failures travel as text in the result, and load puts the
 * file's name in front.
 */
#include "cli/PresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
const juce::String pluginName = JucePlugin_Name;

// The VST3 wrapper's private block after the plug-in's state: eight zero bytes, a ValueTree
// (the host's bypass switch), the tree's size as a 64-bit number and this identifier.
constexpr const char* privateDataId = "JUCEPrivateData";
// Length of the identifier without its terminating zero, which is not stored in the file.
constexpr size_t privateDataIdSize = 15;

// The header holds 4 bytes of magic, 4 of version, 32 characters of class ID from byte 8 and an
// 8-byte list offset at byte 40.
constexpr size_t classIdOffset = 8, classIdSize = 32, listOffsetPosition = 40;
// The list begins with a 4-byte tag and a 4-byte count; an entry is a 4-byte ID, an 8-byte offset
// and an 8-byte length.
constexpr size_t listHeaderSize = 8, listEntrySize = 20;
constexpr juce::int32 formatVersion = 1;

// The framework's binary envelope around the state's XML: magic, length, text, a closing zero.
constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!" read as a little-endian number
// Four bytes of magic, four of length and the closing zero.
constexpr size_t stateEnvelopeSize = 9;

bool startsWith(const void* data, size_t size, const char* id)
{
    const auto length = std::strlen(id);
    // The size is tested first, so a file shorter than the identifier is not read past its end.
    return size >= length && std::memcmp(data, id, length) == 0;
}

juce::uint64 readUInt64(const char* at)
{
    // Read as unsigned, so a stored negative number becomes a huge one and fails the callers'
    // range checks.
    return (juce::uint64)juce::ByteOrder::littleEndianInt64(at);
}

PresetFile::Loaded failure(const juce::String& reason)
{
    PresetFile::Loaded result;
    result.error = reason;
    return result;
}

/** The plug-in's state from an XML element: its root must be the processor's. */
PresetFile::Loaded fromXml(const juce::XmlElement& xml, const juce::String& stateTag,
                           const juce::String& what)
{
    if (!xml.getTagName().equalsIgnoreCase(stateTag))
        return failure(what + " of something else: its root element is <" + xml.getTagName() + ">, " +
                       pluginName + "'s is <" + stateTag + ">");
    PresetFile::Loaded result;
    // Rebuilding the binary form from the parsed XML gives the same envelope whichever format was
    // read, and drops bytes that followed the announced text.
    juce::AudioProcessor::copyXmlToBinary(xml, result.state);
    return result;
}

/** The plug-in's state in its binary envelope. */
PresetFile::Loaded fromStateBytes(const char* data, size_t size, const juce::String& stateTag,
                                  const juce::String& what)
{
    if (size < stateEnvelopeSize || juce::ByteOrder::littleEndianInt(data) != stateMagic)
        return failure(what + " does not hold " + pluginName + "'s saved state");
    // The length is widened to 64 bits before the 9 envelope bytes are added, because a 32-bit sum
    // could wrap round and pass the test. A text of 3000 bytes needs 3009; extra bytes after that
    // are accepted.
    const auto length = (juce::uint32)juce::ByteOrder::littleEndianInt(data + 4);
    if ((juce::uint64)length + stateEnvelopeSize > size)
        return failure(what + " is cut short: its state announces " +
                       juce::String((juce::uint64)length + stateEnvelopeSize) + " bytes, there are " +
                       juce::String((juce::uint64)size));
    const auto xml = juce::parseXML(juce::String::fromUTF8(data + 8, (int)length));
    if (xml == nullptr)
        return failure(what + " is damaged: its state's XML does not parse");
    return fromXml(*xml, stateTag, what);
}

/** The component state of a VST3 preset without the wrapper's private block, as the wrapper reads it. */
bool stripPrivateData(const char* data, size_t& size)
{
    // The block is recognised from its end, since its start can only be found through the tree
    // size stored just before the identifier.
    if (size < privateDataIdSize ||
        std::memcmp(data + size - privateDataIdSize, privateDataId, privateDataIdSize) != 0)
        return true; // written without the block (an older framework): all of it is the plug-in's
    if (size < privateDataIdSize + 16)
        return false;
    // With 1000 bytes and a tree of 40, the block takes 40 + 16 + 15 = 71 bytes and 929 remain.
    // The check subtracts from size, already known to be at least 31, because adding to an
    // arbitrary privateSize could overflow.
    const auto privateSize = readUInt64(data + size - privateDataIdSize - 8);
    if (privateSize > size - privateDataIdSize - 16)
        return false;
    size -= (size_t)privateSize + privateDataIdSize + 16;
    return true;
}

/** Text from a file for a one-line message: printable ASCII only. */
juce::String printable(const char* data, size_t size)
{
    juce::String text;
    // Bytes from 0x80 up become '?' whether char is signed or not. One character comes out for
    // each byte, so IDs keep their length and can be compared.
    for (size_t i = 0; i < size; ++i)
        text << (data[i] >= 0x20 && data[i] < 0x7f ? data[i] : '?');
    return text;
}

// Walks from header to chunk list to component state, checking each offset and count against the
// size before following it. The order of the checks matters: later reads and subtractions rely on
// the earlier ones.
PresetFile::Loaded fromVstPreset(const char* data, size_t size, const juce::String& stateTag)
{
    const juce::String what = "the VST3 preset";
    const auto bytes = [](juce::uint64 n) { return juce::String(n) + " bytes"; };
    if (size < PresetFile::vstPresetHeaderSize)
        return failure(what + " is cut short: " + bytes(size) + ", less than its header");

    const auto classId = printable(data + classIdOffset, classIdSize);
    if (!classId.equalsIgnoreCase(PresetFile::vst3ClassId()))
        return failure(what + " belongs to another plug-in: class ID " + classId.quoted() + ", " +
                       pluginName + "'s is " + PresetFile::vst3ClassId());

    const auto listOffset = readUInt64(data + listOffsetPosition);
    // listOffset is compared with size before the subtraction, which would otherwise wrap. In a
    // file of 1000 bytes a list at byte 993 fails, as 7 bytes cannot hold its 8-byte header.
    if (listOffset < PresetFile::vstPresetHeaderSize || listOffset > size ||
        size - listOffset < listHeaderSize)
        return failure(what + " is cut short: its chunk list at byte " + juce::String(listOffset) +
                       " lies beyond its end (" + bytes(size) + ")");
    const char* list = data + listOffset;
    if (std::memcmp(list, "List", 4) != 0)
        return failure(what + " is damaged: no chunk list at byte " + juce::String(listOffset));
    const auto count = (juce::int32)juce::ByteOrder::littleEndianInt(list + 4);
    // Also refuses negative counts, so the conversion to unsigned in the next check keeps the
    // value.
    if (count <= 0)
        return failure(what + " is damaged: its chunk list is empty");
    if ((juce::uint64)count * listEntrySize > size - listOffset - listHeaderSize)
        return failure(what + " is cut short: its chunk list of " + juce::String(count) +
                       " entries runs past its end (" + bytes(size) + ")");

    const char* component = nullptr;
    size_t componentSize = 0;
    // The ranges of all entries are checked, even of chunks that are not used; the first 'Comp'
    // chunk supplies the state and later ones are ignored.
    for (int i = 0; i < count; ++i)
    {
        const char* entry = list + listHeaderSize + (size_t)i * listEntrySize;
        const auto offset = readUInt64(entry + 4), length = readUInt64(entry + 12);
        const auto id = printable(entry, 4);
        // Chunks must end at or before the list. With the list at byte 1000, a chunk at 900 may
        // hold 100 bytes but not 101, and an empty chunk at 1000 passes, which is how encode
        // stores 'Cont'.
        if (offset > listOffset || length > listOffset - offset)
            return failure(what + " is cut short: its '" + id + "' chunk (" + bytes(length) + " at byte " +
                           juce::String(offset) + ") runs past the chunk data");
        if (id == "Comp" && component == nullptr)
        {
            component = data + offset;
            componentSize = (size_t)length;
        }
    }
    if (component == nullptr)
        return failure(what + " is damaged: it holds no component state ('Comp' chunk)");
    if (!stripPrivateData(component, componentSize))
        return failure(what + " is damaged: its component state's private block is longer than the state");

    auto loaded = fromStateBytes(component, componentSize, stateTag, what + "'s component state");
    loaded.kind = PresetFile::Kind::vstPreset;
    return loaded;
}
} // namespace

// Four words of eight hexadecimal digits fill the header's 32 characters. The last two come from
// the plug-in's build settings, so changing either code makes presets saved before unreadable
// here.
juce::String PresetFile::vst3ClassId()
{
    // The component's four 32-bit words, as the wrapper declares them.
    return juce::String::formatted("%08X%08X%08X%08X", 0xABCDEF01u, 0x9182FAEBu,
                                   (unsigned)JucePlugin_ManufacturerCode, (unsigned)JucePlugin_PluginCode);
}

// Looks at the extension only and returns nullopt for others; parse does not consult it.
std::optional<PresetFile::Kind> PresetFile::kindForName(const juce::String& name)
{
    if (name.endsWithIgnoreCase(".vstpreset"))
        return Kind::vstPreset;
    if (name.endsWithIgnoreCase(".xml"))
        return Kind::xml;
    return std::nullopt;
}

PresetFile::Loaded PresetFile::parse(const void* data, size_t size, const juce::String& stateTag)
{
    const auto* bytes = static_cast<const char*>(data);
    if (size == 0)
        return failure("the file is empty");
    if (startsWith(data, size, "VST3"))
        return fromVstPreset(bytes, size, stateTag);
    if (startsWith(data, size, "VC2!"))
        return fromStateBytes(bytes, size, stateTag, "the saved state");

    // Anything else must be the state as an XML document.
    const auto text =
        juce::String::fromUTF8(bytes, (int)std::min(size, (size_t)std::numeric_limits<int>::max()));
    // White space before the first tag is tolerated. Text that starts with '<' but does not parse
    // falls through to the general message below.
    if (text.trimStart().startsWithChar('<'))
        if (const auto xml = juce::parseXML(text))
        {
            auto loaded = fromXml(*xml, stateTag, "the XML");
            loaded.kind = Kind::xml;
            return loaded;
        }
    return failure("not a " + pluginName +
                   " preset (neither a .vstpreset, the plug-in's saved state nor its XML)");
}

PresetFile::Loaded PresetFile::load(const juce::File& file, const juce::String& stateTag)
{
    const auto name = "preset " + file.getFullPathName();
    // Tested before existsAsFile, which is false for a folder and would report it as missing.
    if (file.isDirectory())
        return failure(name + " is a folder");
    if (!file.existsAsFile())
        return failure("cannot read " + name + ": no such file");
    // Presets are a few kilobytes; a file this large is something else and is not read whole.
    if (file.getSize() > maxFileSize)
        return failure(name + ": " + juce::String(file.getSize()) + " bytes, too large for a preset");
    juce::MemoryBlock bytes;
    if (!file.hasReadAccess() || !file.loadFileAsData(bytes))
        return failure("cannot read " + name + ": permission denied");

    auto loaded = parse(bytes.getData(), bytes.getSize(), stateTag);
    if (!loaded.ok())
        loaded.error = name + ": " + loaded.error;
    return loaded;
}

// Returns an empty block when the state does not parse, which write takes as failure. The state is
// parsed for each kind, though only the XML kind uses the text; for the others this is a check
// before the bytes are copied.
juce::MemoryBlock PresetFile::encode(const juce::MemoryBlock& state, Kind kind)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int)state.getSize());
    if (xml == nullptr)
        return {};

    juce::MemoryBlock result;
    switch (kind)
    {
    case Kind::state:
        result = state;
        break;
    case Kind::xml:
    {
        const auto text = xml->toString();
        // The byte count leaves out the terminating zero, so the file ends with the text.
        result.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
        break;
    }
    case Kind::vstPreset:
    {
        juce::MemoryOutputStream out;
        out.write("VST3", 4);
        out.writeInt(formatVersion);
        // Written without a terminating zero; one more byte would push the list offset away from
        // byte 40.
        out << vst3ClassId();
        out.writeInt64(0); // the chunk list's offset, filled in below

        // The component state as the VST3 wrapper writes it: the plug-in's state, then its
        // private block with the host's bypass switch off.
        const auto componentOffset = (juce::int64)out.getPosition();
        // The component starts at byte 48, right after the header. Its parts must keep this order,
        // because stripPrivateData works backwards from the identifier through the size to the
        // tree.
        out.write(state.getData(), state.getSize());
        out.writeInt64(0);
        juce::MemoryOutputStream privateData;
        juce::ValueTree bypass(privateDataId);
        bypass.setProperty("Bypass", juce::var(false), nullptr);
        bypass.writeToStream(privateData);
        out.write(privateData.getData(), privateData.getDataSize());
        out.writeInt64((juce::int64)privateData.getDataSize());
        out.write(privateDataId, privateDataIdSize);
        const auto componentSize = (juce::int64)out.getPosition() - componentOffset;

        // The edit controller keeps no state of its own: an empty chunk, as hosts store it.
        const auto listOffset = (juce::int64)out.getPosition();
        out.write("List", 4);
        // Must equal the number of entries written below.
        out.writeInt(2);
        out.write("Comp", 4);
        out.writeInt64(componentOffset);
        out.writeInt64(componentSize);
        out.write("Cont", 4);
        out.writeInt64(listOffset);
        out.writeInt64(0);

        result = out.getMemoryBlock();
        // The offset is known only once the chunks are written, so it replaces the placeholder in
        // the finished block. The swap keeps it little-endian, as writeInt64 stores the other
        // numbers.
        const auto offset = juce::ByteOrder::swapIfBigEndian((juce::uint64)listOffset);
        result.copyFrom(&offset, listOffsetPosition, sizeof(offset));
        break;
    }
    }
    return result;
}

juce::String PresetFile::write(const juce::File& file, const juce::MemoryBlock& state, Kind kind)
{
    // Encoded before the file is opened, so a state that does not parse leaves an existing file as
    // it was.
    const auto bytes = encode(state, kind);
    if (bytes.isEmpty())
        return "cannot write " + file.getFullPathName() + ": the processor's state does not parse";
    juce::FileOutputStream out(file);
    // The stream opens an existing file at its end. Going back to the start and truncating there
    // replaces the old content; without both, the preset would follow it or leave a remainder
    // behind.
    if (out.failedToOpen() || !out.setPosition(0) || !out.truncate().wasOk() ||
        !out.write(bytes.getData(), bytes.getSize()))
        return "cannot write " + file.getFullPathName() + ": " + out.getStatus().getErrorMessage();
    // Forces buffered bytes out so that the status check below sees a failure to store them.
    out.flush();
    if (out.getStatus().failed())
        return "cannot write " + file.getFullPathName() + ": " + out.getStatus().getErrorMessage();
    return {};
}
