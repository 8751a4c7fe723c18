#include "dsp/loud/LiteMaxProbe.h"

#include <cmath>

void LiteMaxProbe::prepare(int, double) { reset(); }
void LiteMaxProbe::reset() { samplePeak = 0.0f; }

float LiteMaxProbe::tick(float left, float right)
{
    samplePeak = std::fmax(std::fabs(left), std::fabs(right));
    return samplePeak;
}
