#include "dsp/bus/DensityCompressor.h"

void DensityCompressor::prepare(double, float compression, float punch) { reset(compression, punch); }
void DensityCompressor::reset(float, float) { densityLiftDb = 0.0f; }
void DensityCompressor::process(float*, float*, int, float, float) {}
