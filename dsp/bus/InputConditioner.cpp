#include "dsp/bus/InputConditioner.h"

void InputConditioner::prepare(double) { reset(); }
void InputConditioner::reset() {}
void InputConditioner::process(float*, float*, int) {}
