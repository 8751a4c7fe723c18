#pragma once

#include <juce_core/juce_core.h>

namespace testsignals
{
/** Wraps an XML text in the framework's binary envelope ("VC2!", the length, the text and a
    terminating zero), as a processor saves its state and hosts store it. */
inline juce::MemoryBlock savedStateEnvelope(const juce::String& xml)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out(block, false);
        out.writeInt(0x21324356);
        out.writeInt((int)xml.getNumBytesAsUTF8());
        out.write(xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        out.writeByte(0);
    }
    return block;
}
} // namespace testsignals
