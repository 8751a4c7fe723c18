/*
 * Works out one set of filter coefficients in a temporary SvfSection, copies it into the split for
 * its sections to share, and zeroes their states, so a new rate starts from silence.
 */
#include "dsp/loud/BandSplit120.h"

#include "dsp/common/SvfSection.h"

#include <algorithm>
#include <iterator>

void BandSplit120::prepare(double sampleRate) noexcept
{
    SvfSection design;
    design.setup(frequency, sampleRate, 1.4142135623730951);
    a1 = design.a1;
    a2 = design.a2;
    a3 = design.a3;
    k = design.k;
    reset();
}

void BandSplit120::reset() noexcept
{
    std::fill(std::begin(firstIc1), std::end(firstIc1), 0.0);
    std::fill(std::begin(firstIc2), std::end(firstIc2), 0.0);
    std::fill(std::begin(secondIc1), std::end(secondIc1), 0.0);
    std::fill(std::begin(secondIc2), std::end(secondIc2), 0.0);
}
