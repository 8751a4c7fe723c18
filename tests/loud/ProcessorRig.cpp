/*
 * Runs a complete processor the way a host does: parameters are written in their own units, the
 * processor is prepared, then a stereo signal passes through processBlock in chosen block sizes.
 * The constructor only stores rate and block size, so prepare() has to be called before run().
 */
#include "ProcessorRig.h"

#include "plugin/ParameterLayout.h"
#include "support/AllocationCounter.h"

namespace loudtest
{
ProcessorRig::ProcessorRig(double sampleRate, int maxBlockSize) : fs(sampleRate), maxBlock(maxBlockSize) {}

void ProcessorRig::set(const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    // The host interface takes a normalised 0..1 value, hence the conversion; id must name an
    // existing parameter.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void ProcessorRig::quietBus()
{
    namespace p = mirel::params;
    for (const char* id : {p::smile, p::space, p::compression, p::punch, p::focus, p::clarity})
        set(id, 0.0f);
}

void ProcessorRig::prepare()
{
    processor.prepareToPlay(fs, maxBlock);
}

Stereo ProcessorRig::run(const Stereo& in, int blockSize)
{
    return run(in, std::vector<int>{blockSize});
}

Stereo ProcessorRig::run(const Stereo& in, const std::vector<int>& blockSizes)
{
    Stereo out = in;
    juce::MidiBuffer midi;
    forEachBlock(in.size(), blockSizes,
                 [&](int start, int len)
                 {
                     float* channels[2] = {out.left.data() + start, out.right.data() + start};
                     juce::AudioBuffer<float> view(channels, 2, len);
                     // Started after the view is built, so only processBlock is counted.
                     const AllocationCounter counter;
                     processor.processBlock(view, midi);
                     if (countAllocations)
                         allocationsSeen += counter.allocations();
                 });
    return out;
}
} // namespace loudtest
