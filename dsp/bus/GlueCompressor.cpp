#include "dsp/bus/GlueCompressor.h"

void GlueCompressor::prepare(double, float punch) { reset(punch); }
void GlueCompressor::reset(float) { glueGainReductionDb = 0.0f; }
void GlueCompressor::process(float*, float*, int, float) {}
