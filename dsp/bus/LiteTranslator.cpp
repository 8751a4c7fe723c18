#include "dsp/bus/LiteTranslator.h"

void LiteTranslator::prepare(double, float focus) { reset(focus); }
void LiteTranslator::reset(float) {}
void LiteTranslator::process(float*, float*, int, float) {}
