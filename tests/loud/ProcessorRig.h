#pragma once

#include "LoudTestSupport.h"
#include "plugin/MirelAudioProcessor.h"

#include <vector>

namespace loudtest
{
/** A prepared processor with parameters set through the host interface. */
struct ProcessorRig
{
    MirelAudioProcessor processor;
    double fs = 44100.0;
    int maxBlock = 512;
    bool countAllocations = false;
    long allocationsSeen = 0; // heap allocations inside processBlock while counting (AllocationCounter)

    ProcessorRig(double sampleRate, int maxBlockSize);
    void set(const char* id, float value);
    /** Sets every BUS control to 0 so the BUS section stays out of the way. */
    void quietBus();
    void prepare();
    Stereo run(const Stereo& in, int blockSize);
    Stereo run(const Stereo& in, const std::vector<int>& blockSizes);
};
} // namespace loudtest
