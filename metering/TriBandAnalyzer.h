#pragma once

/** Input-health analyser: level, crest factor and 3-second level of the input's
    LOW, MID and HIGH bands. */
class TriBandAnalyzer
{
public:
    class StereoBandMeter
    {
    public:
        float levelDb = -70.0f;
        float peakDb = -70.0f;
        float crestDb = 0.0f;
        float level3sDb = -70.0f;
    };

    void prepare(double sampleRate);
    void reset();
    /** Reads the conditioned input; the buffer is not modified. */
    void process(const float* left, const float* right, int numSamples);

    /** Band 0 LOW, 1 MID, 2 HIGH. */
    const StereoBandMeter& getBand(int index) const noexcept { return meters[index]; }

private:
    StereoBandMeter meters[3];
};
