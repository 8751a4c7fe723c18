#pragma once

#include <juce_dsp/juce_dsp.h>
#include <memory>

/** CLIP 120 Hz and FINAL CLIP: band-split soft clipper whose clipping residual
    alone runs through the oversampler; also narrows the bass by FOCUS. */
class LiteSplitClipper
{
public:
    LiteSplitClipper();
    ~LiteSplitClipper();

    void prepare(double sampleRate, int maxBlockSize);
    void reset();

    /** Takes the block's raw "ceiling", "punch", "outputMode" and "focus" values. */
    void setParameters(float ceiling, float punch, float outputMode, float focus);

    /** Processes both channels in place. When deltaLeft/deltaRight are not null they
        receive the unclipped band sum aligned with the output. */
    void process(float* left, float* right, int numSamples, float* deltaLeft, float* deltaRight);

    /** Latency of the oversampler in host samples (valid after prepare). */
    int getOsLatency() const noexcept { return osLatency; }

    /** Clipping depth of the last block in dB (zero or negative). */
    float clipLowDb = 0.0f;
    float clipHighDb = 0.0f;

private:
    int osLatency = 0;
};
