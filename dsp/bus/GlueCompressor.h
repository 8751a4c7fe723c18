#pragma once

/** GLUE: stereo-linked bus compressor whose threshold sits under a programme
    reference level learnt by its ReferenceLevelTracker. Gain reduction only. */
class GlueCompressor
{
public:
    /** punch is the raw "punch" parameter value in percent. */
    void prepare(double sampleRate, float punch);
    void reset(float punch);
    void process(float* left, float* right, int numSamples, float punch);

    /** Deepest reduction of the last block in dB (zero or negative). */
    float glueGainReductionDb = 0.0f;
};
