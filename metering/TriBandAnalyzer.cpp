#include "metering/TriBandAnalyzer.h"

void TriBandAnalyzer::prepare(double)
{
    reset();
}

void TriBandAnalyzer::reset()
{
    for (auto& m : meters)
        m = StereoBandMeter{};
}

void TriBandAnalyzer::process(const float*, const float*, int) {}
