/*
 * Synthesises a short stereo music mix, sets it to a target loudness and offers it as a WAV reader
 * held in memory. generate() adds kick, bass, chords, hats and a vocal-like line sample by sample,
 * with oscillator phases and filter states carried from one sample to the next. It then measures
 * the sum with integratedLoudness() and applies a single gain. createReader() writes that mix to a
 * memory block and opens it again. The noise seeds are fixed, so repeated calls build the same
 * mix.
 */
#include "cli/DemoMix.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double beatSeconds = 0.5; // 120 BPM
constexpr double barSeconds = 4 * beatSeconds;

/** Small deterministic noise source (xorshift), uniform in [-1, 1). */
struct Noise
{
    // Must start non-zero: shifts and exclusive ors keep zero at zero, and next() would then
    // return -1 forever.
    uint32_t state;
    double next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (double)state / 2147483648.0 - 1.0;
    }
};

/** Transposed direct form II biquad in double precision. */
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;

    double process(double x) noexcept
    {
        const double y = b0 * x + z1;
        // z1 takes the old z2, so these two updates cannot be swapped.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    /** Band-pass with 0 dB peak gain (cookbook). */
    void setBandPass(double f, double q, double fs) noexcept
    {
        // Changes the coefficients but leaves z1 and z2 alone, so the filter can be retuned while
        // it sounds without restarting from silence.
        const double w = twoPi * f / fs, alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b1 = 0.0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos(w) / a0;
        a2 = (1.0 - alpha) / a0;
    }
};

double midiToHz(int note)
{
    // Equal temperament around note 69 at 440 Hz: note 57 gives 220 Hz and note 45 gives 110 Hz.
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Am - F - C - G, one chord per bar: root (bass octave) and the triad's notes.
constexpr std::array<int, 4> chordRoots{45, 41, 48, 43};
// In the same order as chordRoots, since one index picks from both. The inversions keep the notes
// between 55 and 65, so the pad does not leap from chord to chord.
constexpr std::array<std::array<int, 3>, 4> chordNotes{
    {{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}}};

// The vocal line: (start beat within the 4-bar phrase, length in beats, MIDI note).
struct VocalNote
{
    double startBeat, beats;
    int note;
};
// The notes follow one another without gaps or overlaps and fill 16 beats (13 + 3). The search
// below stops at the first match, so of two overlapping notes the later one would stay silent
// until the earlier ended.
constexpr std::array<VocalNote, 10> vocalPhrase{{{0.0, 1.5, 69},
                                                 {1.5, 0.5, 72},
                                                 {2.0, 2.0, 71},
                                                 {4.0, 1.0, 69},
                                                 {5.0, 1.0, 67},
                                                 {6.0, 2.0, 69},
                                                 {8.0, 1.5, 72},
                                                 {9.5, 2.5, 74},
                                                 {12.0, 1.0, 71},
                                                 {13.0, 3.0, 67}}};

double sawtooth(double phase) noexcept
{
    // Takes a phase in cycles and returns -1 up to just below 1: 0.25 gives 0.5, 0.5 gives -1 and
    // 0.75 gives -0.5.
    return 2.0 * (phase - std::floor(phase + 0.5));
}
} // namespace

juce::AudioBuffer<float> DemoMix::generate()
{
    const double fs = sampleRate;
    const int length = (int)(lengthSeconds * fs);
    juce::AudioBuffer<float> mix(2, length);
    mix.clear();
    float* left = mix.getWritePointer(0);
    float* right = mix.getWritePointer(1);

    Noise hatNoise{0x9E3779B9u}, clickNoise{0x85EBCA6Bu};
    double kickPhase = 0.0, bassPhase = 0.0, vocalPhase = 0.0;
    std::array<double, 6> padPhase{};
    double padLowL = 0.0, padLowR = 0.0, hatPrev = 0.0, hatHigh = 0.0;
    std::array<Biquad, 3> formants;
    // One-pole low-pass coefficient for 1800 Hz, about 0.21 at 48 kHz: the share of the remaining
    // difference the pad's filter closes per sample.
    const double padCoef = 1.0 - std::exp(-twoPi * 1800.0 / fs);

    for (int i = 0; i < length; ++i)
    {
        const double t = i / fs;
        const int bar = (int)(t / barSeconds);
        const int chord = bar % 4;
        const double inBeat = std::fmod(t, beatSeconds);
        const double inEighth = std::fmod(t, beatSeconds / 2);
        const bool full = t >= 2 * barSeconds;         // kick and bass enter after two bars
        // Bars count from zero, so this covers 20 to 24 seconds.
        const bool breakdown = bar == 10 || bar == 11; // a short breakdown without the kick
        double l = 0.0, r = 0.0;

        // Kick: a pitch drop from 140 to 50 Hz with a noise click on every beat.
        if (full && !breakdown)
        {
            // True on the first sample of a beat alone. Restarting the phase there makes each kick
            // begin at the same point of its wave.
            if (inBeat < 1.0 / fs)
                kickPhase = 0.0;
            // The pitch falls quickly: 140 Hz at the hit, about 83 Hz after 30 ms, then towards 50
            // Hz.
            const double f = 50.0 + 90.0 * std::exp(-inBeat / 0.03);
            kickPhase += f / fs;
            const double body = std::sin(twoPi * kickPhase) * std::exp(-inBeat / 0.22);
            const double click = clickNoise.next() * std::exp(-inBeat / 0.0015);
            const double k = 0.95 * body + 0.35 * click;
            l += k;
            r += k;
        }

        // Bass: the chord's root in eighths, ducked under the kick, lightly saturated.
        if (full)
        {
            bassPhase += midiToHz(chordRoots[(size_t)chord]) / fs;
            // Restarts from zero on each eighth with a 4 ms rise, which hides the jump in pitch
            // when the chord changes.
            const double env =
                (1.0 - std::exp(-inEighth / 0.004)) * (0.55 + 0.45 * std::exp(-inEighth / 0.12));
            // The bass drops to 0.4 of its level on the beat and is back at about 0.78 after 80
            // ms. The breakdown has no kick to make room for, so it plays at full level there.
            const double duck = breakdown ? 1.0 : 1.0 - 0.6 * std::exp(-inBeat / 0.08);
            const double b = std::tanh(1.8 * std::sin(twoPi * bassPhase)) * env * duck * 0.27;
            l += b;
            r += b;
        }

        // Chords: two detuned saws per note, one per side, through a gentle low-pass.
        {
            const double inBar = std::fmod(t, barSeconds);
            const double env = (1.0 - std::exp(-inBar / 0.08)) * (0.7 + 0.3 * std::exp(-inBar / 0.6));
            double padL = 0.0, padR = 0.0;
            for (size_t n = 0; n < 3; ++n)
            {
                const double f = midiToHz(chordNotes[(size_t)chord][n]);
                // The left saw is 0.35 percent sharp and the right equally flat, so a 220 Hz note
                // plays at 220.77 and 219.23 Hz. The slow drift between them gives the width.
                // Wrapping keeps the phases below 1.
                padPhase[2 * n] += f * 1.0035 / fs;
                padPhase[2 * n + 1] += f * 0.9965 / fs;
                padPhase[2 * n] -= std::floor(padPhase[2 * n]);
                padPhase[2 * n + 1] -= std::floor(padPhase[2 * n + 1]);
                padL += sawtooth(padPhase[2 * n]);
                padR += sawtooth(padPhase[2 * n + 1]);
            }
            padLowL += padCoef * (padL - padLowL);
            padLowR += padCoef * (padR - padLowR);
            l += 0.07 * env * padLowL;
            r += 0.07 * env * padLowR;
        }

        // Hats: high-passed noise bursts on every eighth, accented off the beat, a little right.
        {
            const double x = hatNoise.next();
            // A one-pole high-pass that needs the previous input, so hatPrev is updated after this
            // line.
            hatHigh = 0.86 * (hatHigh + x - hatPrev);
            hatPrev = x;
            const bool offBeat = inBeat >= beatSeconds / 2;
            const double h = hatHigh * std::exp(-inEighth / 0.03) * (offBeat ? 0.5 : 0.25);
            l += 0.8 * h;
            r += 1.0 * h;
        }

        // Vocal-like line: a sawtooth with vibrato through three formants that move between vowels.
        if (bar >= 1)
        {
            // Position in beats, 0 up to 16, counted from the second bar, where the voice enters.
            const double phraseBeat = std::fmod(t - barSeconds, 4 * barSeconds) / beatSeconds;
            for (const auto& v : vocalPhrase)
            {
                const double into = (phraseBeat - v.startBeat) * beatSeconds;
                const double noteSeconds = v.beats * beatSeconds;
                if (into < 0.0 || into >= noteSeconds)
                    continue;
                // The vibrato fades in over the first 0.3 s of a note, up to 0.6 percent of its
                // pitch.
                const double vibrato = 1.0 + 0.006 * std::sin(twoPi * 5.5 * t) * std::min(1.0, into / 0.3);
                vocalPhase += midiToHz(v.note) * vibrato / fs;
                vocalPhase -= std::floor(vocalPhase);
                // Rises over 40 ms and falls to zero over the last 60 ms, so the pitch changes
                // between notes happen at silence. A half-beat note lasts 0.25 s; at 0.22 s the
                // factor is 0.5.
                const double env = std::min(1.0, into / 0.04) * std::min(1.0, (noteSeconds - into) / 0.06);
                const double vowel = 0.5 + 0.5 * std::sin(twoPi * 0.37 * t); // "ah" to "oh"
                // The vowel moves slowly, so the filters are retuned once in 64 samples to save
                // work. At 48 kHz the voice enters at sample 96000, a multiple of 64, so the
                // formants are tuned before their first use.
                if (i % 64 == 0)
                {
                    formants[0].setBandPass(800.0 - 300.0 * vowel, 6.0, fs);
                    formants[1].setBandPass(1150.0 - 250.0 * vowel, 8.0, fs);
                    formants[2].setBandPass(2900.0 - 300.0 * vowel, 12.0, fs);
                }
                const double src = sawtooth(vocalPhase);
                const double voice = formants[0].process(src) + 0.6 * formants[1].process(src) +
                                     0.25 * formants[2].process(src);
                l += 0.55 * env * voice;
                r += 0.55 * env * voice;
                break;
            }
        }

        left[i] = (float)l;
        right[i] = (float)r;
    }

    // One gain for the whole mix leaves its balance and dynamics alone. A mix 6 dB below the
    // target is multiplied by about 2; peaks are not limited here.
    const double loudness = integratedLoudness(mix);
    mix.applyGain((float)std::pow(10.0, (targetLufs - loudness) / 20.0));
    return mix;
}

double DemoMix::integratedLoudness(const juce::AudioBuffer<float>& buffer)
{
    // K-weighting at 48 kHz: the high-shelf pre-filter and the RLB high-pass of BS.1770.
    const int n = buffer.getNumSamples();
    const int hop = (int)(0.1 * sampleRate); // 100 ms hops of 400 ms blocks
    // Whole hops only: a remainder shorter than 100 ms at the end is not measured.
    std::vector<double> hopPower((size_t)(n / hop), 0.0);

    for (int ch = 0; ch < std::min(2, buffer.getNumChannels()); ++ch)
    {
        // Declared inside the loop so that each channel starts with empty filter states. The fixed
        // coefficients hold for 48 kHz only.
        Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                     0.73248077421585};
        Biquad highPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
        const float* x = buffer.getReadPointer(ch);
        for (int i = 0; i < (int)hopPower.size() * hop; ++i)
        {
            const double y = highPass.process(shelf.process(x[i]));
            // The channels' energies are added, not averaged, so equal signals on both sides read
            // about 3 dB louder than one side alone.
            hopPower[(size_t)(i / hop)] += y * y;
        }
    }

    std::vector<double> blocks;
    // Each block joins four neighbouring hops and advances by one, a 75 percent overlap: 10 hops
    // make 7 blocks, and fewer than 4 make none.
    for (size_t h = 3; h < hopPower.size(); ++h)
        blocks.push_back((hopPower[h - 3] + hopPower[h - 2] + hopPower[h - 1] + hopPower[h]) / (4.0 * hop));

    // The lower bound keeps the logarithm finite for digital silence.
    auto loudnessOf = [](double power) { return -0.691 + 10.0 * std::log10(std::max(power, 1e-20)); };
    // Averages the powers, not the decibel values, of the blocks above the gate, and returns 0
    // when none passes.
    auto gatedMean = [&](double gate)
    {
        double sum = 0.0;
        int count = 0;
        for (double p : blocks)
            if (loudnessOf(p) > gate)
            {
                sum += p;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };

    const double absoluteGated = gatedMean(-70.0);
    // Silence, or a buffer too short for one block, reads as -70.
    if (absoluteGated <= 0.0)
        return -70.0;
    // The second gate lies 10 LU below the first result: a first mean of -20 counts the blocks
    // above -30, so quiet passages do not pull the figure down.
    return loudnessOf(gatedMean(loudnessOf(absoluteGated) - 10.0));
}

std::unique_ptr<juce::AudioFormatReader> DemoMix::createReader()
{
    const auto mix = generate();
    juce::MemoryBlock data;
    {
        // The inner scope ends the writer before the data is read: its destructor completes the
        // WAV header and deletes the stream, which brings the memory block to its final size.
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream(data, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream, sampleRate, 2, 32, {}, 0));
        // Without a writer nobody has taken over the stream, so it is deleted here.
        if (writer == nullptr)
        {
            delete stream;
            return nullptr;
        }
        writer->writeFromAudioSampleBuffer(mix, 0, mix.getNumSamples());
    }
    juce::WavAudioFormat wav;
    // The stream keeps its own copy of the data, because the local block is gone once this
    // returns. The reader owns the stream, and the last argument has it deleted if opening fails,
    // in which case the result is null.
    return std::unique_ptr<juce::AudioFormatReader>(
        wav.createReaderFor(new juce::MemoryInputStream(data, true), true));
}
