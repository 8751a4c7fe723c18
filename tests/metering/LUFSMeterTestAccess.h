#pragma once

#include "metering/LUFSMeter.h"

/** Test and benchmark access to the meter's block and histogram bookkeeping.
    feedBlock completes a 100 ms block of the given mean square through the meter's
    own block path (ring, gating histogram, updateLUFS), skipping only the filters,
    so that hours of programme can be fed in a fraction of a second. */
struct LUFSMeterTestAccess
{
    static void feedBlock(LUFSMeter& meter, double meanSquare)
    {
        meter.blockSum = meanSquare * meter.blockLength;
        meter.blockCount = meter.blockLength;
        meter.completeBlock();
    }

    static int blockLength(const LUFSMeter& meter) { return meter.blockLength; }
    static uint64_t blocksProduced(const LUFSMeter& meter) { return meter.blocksProduced; }
    static int generation(const LUFSMeter& meter) { return meter.generation; }
    static void setGeneration(LUFSMeter& meter, int generation) { meter.generation = generation; }
};
