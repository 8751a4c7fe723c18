#include "metering/LUFSMeter.h"

void LUFSMeter::prepare(double)
{
    reset();
}

void LUFSMeter::reset()
{
    momentaryLufs = shortTermLufs = integratedLufs = -70.0f;
}

void LUFSMeter::processStereo(const float*, const float*, int) {}
void LUFSMeter::processMono(const float*, int) {}
void LUFSMeter::updateLUFS() {}
