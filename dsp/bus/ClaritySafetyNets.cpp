#include "dsp/bus/ClaritySafetyNets.h"

void ClaritySafetyNets::prepare(double, float clarity) { reset(clarity); }
void ClaritySafetyNets::reset(float) { clarityNetsDb = 0.0f; }
void ClaritySafetyNets::process(float*, float*, int, float) { clarityNetsDb = 0.0f; }
