#include "dsp/bus/LiteSweetener.h"

void LiteSweetener::prepare(double, float smile, float clarity, float space) { reset(smile, clarity, space); }
void LiteSweetener::reset(float, float, float) {}
void LiteSweetener::process(float*, float*, int, float, float, float) {}
