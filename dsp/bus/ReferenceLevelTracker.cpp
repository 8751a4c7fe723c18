/*
 * Turns time constants in seconds into a per-sample coefficient, two per-block coefficients and
 * two block counts, then clears the learnt state.
 */
#include "dsp/bus/ReferenceLevelTracker.h"

#include "dsp/bus/DynamicsMath.h"

#include <cmath>

void ReferenceLevelTracker::prepare(double rate)
{
    const double blockSeconds = blockLength / rate;
    slowCoefficient = mirel::dynamics::onePoleCoefficient(0.4, rate);
    riseCoefficient = (float)(1.0 - std::exp(-blockSeconds / 3.0));
    fallCoefficient = (float)(1.0 - std::exp(-blockSeconds / 12.0));
    // At 48 kHz a block lasts a third of a millisecond, so about 4500 blocks are averaged.
    learningLength = (int)std::ceil(1.5 / blockSeconds);
    rampLength = (int)std::ceil(0.4 / blockSeconds);
    reset();
}

void ReferenceLevelTracker::reset()
{
    slowPower = 0.0f;
    referencePower = 0.0f;
    referenceDb = mirel::dynamics::powerToDb(0.0f);
    blockAccumulator = 0.0f;
    learningSum = 0.0;
    learnedCount = 0;
    sampleCounter = 0;
    started = false;
    confidenceValue = 0.0f;
}
