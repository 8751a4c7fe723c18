#include "dsp/loud/LiteMaximizer.h"

void LiteMaximizer::prepare(double) { reset(); }
void LiteMaximizer::reset() {}
void LiteMaximizer::setParameters(float, float, float) {}
void LiteMaximizer::process(float*, float*, int) {}
void LiteMaximizer::bandLimitDelta(float*, float*, int) {}
