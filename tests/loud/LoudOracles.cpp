/*
 * Plain reference forms of the peak probe, the limiter and the two-band clipper, written for
 * clarity and not speed. The limiter is fed one frame at a time in order: it filters, asks its
 * probe for a peak, searches a stored history for the window's maximum and applies the smoothed
 * gain to the frame from lookahead frames ago. Its histories keep growing, so it suits short
 * signals. The clipper instead takes a whole signal at once and adds an oversampled clipping
 * residual to a delayed band sum. It shares the tested clipper's stage design, constants and
 * softClip(), so a mistake in those would show in both.
 */
#include "LoudOracles.h"
#include "LoudTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace loudoracle
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The step for y += c * (x - y), which covers 63 % of a jump in the given time. For 30 ms at 48
// kHz it is 1 - exp(-1/1440), about 0.00069.
float onePole(double seconds, double fs)
{
    return (float)(1.0 - std::exp(-1.0 / (seconds * fs)));
}
} // namespace

Probe::Probe(double sampleRate)
{
    // A step of 2 visits k = 2, 4 and 6, three positions between two samples; a step of 1 visits
    // seven. Position 0 is the sample itself and is covered by centrePeak().
    positionStep = sampleRate >= 88200.0 ? 2 : 1;
    for (int k = 1; k < 8; ++k)
    {
        // A sinc centred k/8 past tap 31, under a raised cosine 64 taps wide, unity at DC.
        double sum = 0.0;
        for (int n = 0; n < 64; ++n)
        {
            // k / 8 is never whole here, so a is never zero and the division is defined. a / 32
            // also stays within plus or minus pi, so the raised cosine falls towards zero at both
            // ends without wrapping round.
            const double a = (n - 31 - k / 8.0) * pi;
            taps[(size_t)k][(size_t)n] = std::sin(a) / a * (0.5 + 0.5 * std::cos(a / 32.0));
            sum += taps[(size_t)k][(size_t)n];
        }
        // Dividing by the sum makes a constant input read as exactly its own level at each
        // position.
        for (auto& t : taps[(size_t)k])
            t /= sum;
    }
}

void Probe::shiftIn(float left, float right)
{
    // The oldest sample moves to the end and is then overwritten, so index 63 is the newest frame,
    // index 32 is 31 frames back and index 31 is 32 back.
    std::rotate(windowL.begin(), windowL.begin() + 1, windowL.end());
    std::rotate(windowR.begin(), windowR.begin() + 1, windowR.end());
    windowL[63] = left;
    windowR[63] = right;
}

// The two samples that enclose the interpolated positions, on both channels. Their age sets the
// probe's delay, which the limiter has to allow for.
float Probe::centrePeak() const
{
    return std::max(
        {std::fabs(windowL[31]), std::fabs(windowL[32]), std::fabs(windowR[31]), std::fabs(windowR[32])});
}

// The largest magnitude, over both channels, of the centre samples and the points interpolated
// between them. One reading serves both channels, so the limiter's gain is linked.
float Probe::push(float left, float right)
{
    shiftIn(left, right);
    double peak = centrePeak();
    for (int k = positionStep; k < 8; k += positionStep)
    {
        for (const auto* w : {&windowL, &windowR})
        {
            double y = 0.0;
            for (size_t n = 0; n < 64; ++n)
                y += taps[(size_t)k][n] * (*w)[n];
            peak = std::max(peak, std::fabs(y));
        }
    }
    return (float)peak;
}

float Probe::pushSamplePeak(float left, float right)
{
    // Goes through the same window as push(), so a sample peak is reported with the same delay and
    // the limiter needs no separate timing for the two modes.
    shiftIn(left, right);
    return centrePeak();
}

double Limiter::Section::operator()(double x)
{
    const double y = b0 * x + s1;
    // A transposed biquad with two states. s1 has to take the old s2 before the next line replaces
    // it.
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
}

Limiter::Limiter(double sampleRate, float ceilingDb, bool truePeak, bool client)
    : probe(sampleRate), truePeakMode(truePeak)
{
    // A rate that is not finite or lies below 8 kHz is treated as 48 kHz.
    const double fs = std::isfinite(sampleRate) && sampleRate >= 8000.0 ? sampleRate : 48000.0;
    const int threeMs = (int)std::ceil(fs * 3.0 / 1000.0);
    lookahead = threeMs + 44;
    // At 44.1 kHz the lookahead is 177 and the window 190. A sample first reaches the probe's
    // centre 31 frames after it arrives, which leaves 146 frames for the gain to fall before it
    // goes out. The window then holds the peak for another 44 frames after that.
    window = lookahead + 13;

    const float ceiling = std::clamp(ceilingDb, -6.0f, 0.0f);
    // For a -0.3 dB ceiling in true peak mode the threshold is -0.45 dB, about 0.9495. The safety
    // gain steps in only above 1.0059 times that.
    threshold = std::pow(10.0f, (ceiling - (truePeak ? 0.15f : 0.01f)) / 20.0f);
    safetyFactor = truePeak ? 1.0059f : 1.0f;
    // mix starts on its target, so a limiter built for either mode begins without a fade.
    mixTarget = mix = client ? 1.0f : 0.0f;

    // The limiter's elliptic band-limiting low-pass.
    for (const auto& c : loudtest::bandLimitSections(fs))
    {
        Section s;
        s.b0 = c[0];
        s.b1 = c[1];
        s.b2 = c[2];
        s.a1 = c[3];
        s.a2 = c[4];
        // The same coefficients are copied for each channel, because each section carries its own
        // state.
        sections[0].push_back(s);
        sections[1].push_back(s);
    }

    attack = onePole(0.0005, fs);
    release = onePole(0.060, fs);
    slowRelease = onePole(0.260, fs);
    safetyRelease = onePole(0.008, fs);
    mixCoef = onePole(0.030, fs);

    // The cap keeps the corner below half the sample rate. At 8 kHz it is 3600 Hz; 6000 Hz would
    // lie beyond 4000 Hz and make the tangent negative.
    const double k = std::tan(pi * std::min(6000.0, 0.45 * fs) / fs);
    splitCoef = (float)(k / (1.0 + k));
    splitPole = (float)((1.0 - k) / (1.0 + k));
    powerCoef = onePole(0.005, fs);
    shareAttack = onePole(0.005, fs);
    shareRelease = onePole(0.250, fs);
}

void Limiter::process(float& left, float& right)
{
    // The unfiltered input is kept beside the detection signal, because in true peak mode
    // Pre-master has to give it back without the band-limiting.
    const float raw[2] = {left, right};
    float detect[2] = {left, right};
    if (truePeakMode)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            double v = raw[ch];
            for (auto& s : sections[ch])
                v = s(v);
            detect[ch] = (float)v;
        }
    }

    // Power share above 6 kHz (first-order bilinear split), re-read every 16 frames into
    // a trim of up to 0.6 dB (TRUE PEAK only).
    float high = 0.0f, full = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        low[ch] = splitCoef * (detect[ch] + previous[ch]) + splitPole * low[ch];
        previous[ch] = detect[ch];
        const float h = detect[ch] - low[ch];
        high += h * h;
        full += detect[ch] * detect[ch];
    }
    highPower += powerCoef * (0.5f * high - highPower);
    fullPower += powerCoef * (0.5f * full - fullPower);
    // The floor keeps silence from dividing zero by zero; the share then just decays.
    const float ratio = highPower / std::max(fullPower, 1.0e-12f);
    share += (ratio > share ? shareAttack : shareRelease) * (ratio - share);
    // The counter is reloaded with 16 and counts down to 1, so the trim is worked out every
    // sixteenth frame and holds in between.
    if (countdown <= 1)
    {
        countdown = 16;
        const float u = std::clamp((share - 0.45f) / 0.35f, 0.0f, 1.0f);
        // A smooth step from none at a share of 0.45 to the full 0.6 dB at 0.80. Halfway, at
        // 0.625, u is 0.5 and the trim is 0.3 dB.
        trim = std::pow(10.0f, -0.6f * u * u * (3.0f - 2.0f * u) / 20.0f);
    }
    else
    {
        --countdown;
    }
    const float t = (truePeakMode ? trim : 1.0f) * threshold;

    // Every frame keeps its threshold. The probe's peak lies between the frames 32 and 31
    // back and is taken over the lower of their thresholds (1 before the first frames).
    thresholdHistory.push_back(t);
    const auto thresholdBack = [this](size_t back)
    { return thresholdHistory.size() > back ? thresholdHistory[thresholdHistory.size() - 1 - back] : 1.0f; };
    const float probePeak =
        truePeakMode ? probe.push(detect[0], detect[1]) : probe.pushSamplePeak(raw[0], raw[1]);
    // Stored relative to the threshold, so 1 means just touching it. Peaks found under different
    // trims can then be compared directly in one window.
    peakHistory.push_back(probePeak / std::min(thresholdBack(32), thresholdBack(31)));

    // The largest of the last `window` frames' peaks over their thresholds.
    float peak = 0.0f;
    const size_t frames = peakHistory.size();
    // Searches the window afresh each frame. Before it has filled, the search covers the frames
    // there are.
    for (size_t j = frames > (size_t)window ? frames - (size_t)window : 0; j < frames; ++j)
        peak = std::max(peak, peakHistory[j]);

    // The frame lookahead frames back is the one that leaves now.
    float delayedDetect[2] = {0.0f, 0.0f}, delayedRaw[2] = {0.0f, 0.0f};
    for (int ch = 0; ch < 2; ++ch)
    {
        detectHistory[ch].push_back(detect[ch]);
        rawHistory[ch].push_back(raw[ch]);
        // Until lookahead frames have gone by there is nothing to send out, and the output stays
        // at zero.
        if (frames > (size_t)lookahead)
        {
            delayedDetect[ch] = detectHistory[ch][frames - 1 - (size_t)lookahead];
            delayedRaw[ch] = rawHistory[ch][frames - 1 - (size_t)lookahead];
        }
    }

    const float g = peak > 1.0f ? 1.0f / peak : 1.0f;
    slow += (g < slow ? attack : slowRelease) * (g - slow);
    // slow drops quickly but takes 260 ms to recover, and a quarter of it caps the gain. With slow
    // at 0.5 the cap is 0.875, so after long limiting the gain returns in two stages, while a
    // brief peak recovers mostly at the 60 ms rate.
    const float capped = std::min(g, 0.75f + 0.25f * slow);
    gain += (capped < gain ? attack : release) * (capped - gain);

    const float delayedPeak = std::max(std::fabs(delayedDetect[0]), std::fabs(delayedDetect[1]));
    const float delayedT = thresholdBack((size_t)lookahead);
    // Looks at the very frame that is leaving, against the threshold stored for it. Where the
    // smoothed gain has not come down far enough, this drops at once to the exact ratio needed and
    // then recovers over 8 ms.
    const float target = delayedPeak > delayedT * safetyFactor ? delayedT / delayedPeak : 1.0f;
    safety = target < safety ? target : safety + safetyRelease * (target - safety);

    // Rising is a straight ramp that stops at exactly 1; otherwise mix approaches its target along
    // a 30 ms curve.
    if (rising)
    {
        mix = std::min(1.0f, mix + riseStep);
        rising = mix < 1.0f;
    }
    else
    {
        mix += mixCoef * (mixTarget - mix);
    }
    // The smaller of the two gains, not their product, so a peak both of them answer is not
    // reduced twice.
    const float G = std::min(safety, gain);
    // With mix at 0.5 and G at 0.8 the effective gain is 0.9. The tests take their expected gain
    // reading from this value.
    lastEffectiveGain = 1.0f - mix * (1.0f - G);
    if (truePeakMode)
    {
        // A crossfade between two delayed signals, not just a gain: at mix 0 the raw input leaves,
        // at 1 the band-limited and limited one.
        left = (1.0f - mix) * delayedRaw[0] + G * mix * delayedDetect[0];
        right = (1.0f - mix) * delayedRaw[1] + G * mix * delayedDetect[1];
    }
    else
    {
        left = lastEffectiveGain * delayedDetect[0];
        right = lastEffectiveGain * delayedDetect[1];
    }
}
} // namespace loudoracle

#include "dsp/loud/LiteSplitClipper.h"
#include "dsp/loud/SoftClip.h"

namespace loudoracle
{
namespace
{
/** A trapezoidal state-variable section, low, band and high outputs. */
struct Svf
{
    // k is the damping, the square root of 2, which makes each section a Butterworth filter.
    double a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 1.4142135623730951, ic1 = 0.0, ic2 = 0.0;

    Svf(double frequency, double rate)
    {
        const double g = std::tan(pi * frequency / rate);
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    void process(double x, double& low, double& high)
    {
        const double e = x - ic2;
        const double band = a1 * ic1 + a2 * e;
        low = ic2 + a2 * ic1 + a3 * e;
        // The outputs are taken from the old states first; moving these updates up would change
        // the filter.
        ic1 = 2.0 * band - ic1;
        ic2 = 2.0 * low - ic2;
        high = x - k * band - low;
    }
};

/** Fourth-order Linkwitz-Riley split of one channel: low = LP(LP(x)), high = HP(HP(x)). */
struct Split
{
    Svf first, secondLow, secondHigh;

    Split(double frequency, double rate)
        : first(frequency, rate), secondLow(frequency, rate), secondHigh(frequency, rate)
    {
    }

    void process(double x, double& low, double& high)
    {
        // The first section's low and high outputs each go through a second section of the same
        // kind. The two bands then add up to an all-pass of the input, equal in level but shifted
        // in phase.
        double l1, h1, unused;
        first.process(x, l1, h1);
        secondLow.process(l1, low, unused);
        secondHigh.process(h1, unused, high);
    }
};

/** Scales the side of the low band by sideScale. */
void narrow(double& lowL, double& lowR, double sideScale)
{
    // The mid is left alone, so the sum of the channels does not change. With 1 and 0 and a scale
    // of 0.5 the result is 0.75 and 0.25; a scale of 0 gives mono.
    const double mid = 0.5 * (lowL + lowR);
    const double sideL = 0.5 * (lowL - lowR) * sideScale;
    const double sideR = 0.5 * (lowR - lowL) * sideScale;
    lowL = mid + sideL;
    lowR = mid + sideR;
}

float gainOf(float db)
{
    return db <= -100.0f ? 0.0f : std::pow(10.0f, db / 20.0f);
}

float depth(float ratio, float mix)
{
    // Mixes the clip ratio with the untouched signal, as the output does. Reductions too small to
    // matter read as exactly 0, and deep ones stop at -100 dB.
    const float g = 1.0f - mix * (1.0f - ratio);
    return g < 0.99999f ? std::max(20.0f * std::log10(std::max(g, 1.0e-6f)), -100.0f) : 0.0f;
}
} // namespace

// The deepest clipping within host samples start up to end, which must not be empty. At a factor
// of 8, samples 64 to 128 cover oversampled positions 512 to 1023. The mix at the last position
// stands for the whole block.
std::pair<float, float> SplitClipper::Result::depthDb(int start, int end) const
{
    float low = 1.0f, high = 1.0f;
    for (int t = start * factor; t < end * factor; ++t)
    {
        low = std::min(low, lowRatio[(size_t)t]);
        high = std::min(high, highRatio[(size_t)t]);
    }
    const float m = mix[(size_t)(end * factor - 1)];
    return {depth(low, m), depth(high, m)};
}

SplitClipper::Result SplitClipper::run(double sampleRate, const std::vector<float>& left,
                                       const std::vector<float>& right, const std::vector<Change>& changes)
{
    using C = LiteSplitClipper;
    const int n = (int)left.size();
    const double fs = std::isfinite(sampleRate) && sampleRate >= 8000.0 ? sampleRate : 48000.0;

    // The framework's oversampler with the clipper's stages and whole-sample latency.
    using Oversampling = juce::dsp::Oversampling<float>;
    Oversampling oversampling(2);
    oversampling.clearOversamplingStages();
    for (const auto& d : C::oversamplerStages(fs))
        oversampling.addOversamplingStage(Oversampling::filterHalfBandFIREquiripple, d.transitionUp,
                                          d.stopbandUpDb, d.transitionDown, d.stopbandDownDb);
    oversampling.setUsingIntegerLatency(true);
    // The whole signal is one block, so no block edge can affect the reference.
    oversampling.initProcessing((size_t)n);
    oversampling.reset();

    Result result;
    result.factor = (int)oversampling.getOversamplingFactor();
    result.latency = (int)std::lround(oversampling.getLatencyInSamples());
    result.left = left;
    result.right = right;
    const int factor = result.factor;
    const double osRate = fs * factor;

    // Settings in force at host sample i, in the clipper's own ranges.
    struct Targets
    {
        float ceiling, bass, mix, focus;
    };
    // The last entry that has begun wins, so changes must be listed in rising order of from.
    const auto targetsAt = [&](int i)
    {
        Settings s;
        for (const auto& c : changes)
            if (c.from <= i)
                s = c.settings;
        const float ceilingDb = std::clamp(s.ceiling, -6.0f, 0.0f);
        // punch moves the bass ceiling from -2 dB at 0 to -3 dB at 100, counted from the main
        // ceiling, since the two gains are multiplied later on.
        const float bassDb = std::clamp(-2.0f - std::clamp(s.punch / 100.0f, 0.0f, 1.0f), -8.0f, 0.0f);
        return Targets{gainOf(ceilingDb), gainOf(bassDb), s.outputMode < 0.5f ? 1.0f : 0.0f,
                       std::clamp(s.focus / 100.0f, 0.0f, 1.0f)};
    };
    const Targets first = targetsAt(0);

    // Host rate: the band sum, narrowed, delayed by the oversampler's latency.
    Split hostL(120.0, fs), hostR(120.0, fs);
    const float hostCoef = onePole(0.03, fs);
    float focus = first.focus;
    std::vector<float> dry[2] = {std::vector<float>((size_t)n), std::vector<float>((size_t)n)};
    for (int i = 0; i < n; ++i)
    {
        double lowL, highL, lowR, highR;
        hostL.process(left[(size_t)i], lowL, highL);
        hostR.process(right[(size_t)i], lowR, highR);
        focus += hostCoef * (targetsAt(i).focus - focus);
        if (focus > 1.0e-7f)
            narrow(lowL, lowR, 1.0 - focus);
        // Delays the dry signal by the oversampler's latency, so it lines up with the residual
        // added at the end. The first frames stay zero and the last ones fall off the end.
        if (i + result.latency < n)
        {
            dry[0][(size_t)(i + result.latency)] = (float)(highL + lowL);
            dry[1][(size_t)(i + result.latency)] = (float)(highR + lowR);
        }
    }

    // Oversampled rate: the clipping residual.
    float* io[2] = {result.left.data(), result.right.data()};
    juce::dsp::AudioBlock<float> block(io, 2, (size_t)n);
    auto up = oversampling.processSamplesUp(block);
    Split osL(120.0, osRate), osR(120.0, osRate);
    const float osCoef = onePole(0.03, osRate);
    const float attack = onePole(0.0002, osRate), release = onePole(0.010, osRate);
    const double powerCoef = 1.0 - std::exp(-1.0 / (0.3 * osRate));
    float ceil = first.ceiling, bassGain = first.bass, mix = first.mix, focusOs = first.focus;
    float peakEnv = 0.0f, guard = 0.0f;
    double lowPower = 0.0, highPower = 0.0;
    result.lowRatio.assign((size_t)(n * factor), 1.0f);
    result.highRatio.assign((size_t)(n * factor), 1.0f);
    result.mix.assign((size_t)(n * factor), 1.0f);
    for (int t = 0; t < n * factor; ++t)
    {
        const Targets target = targetsAt(t / factor);
        // The controls glide at the oversampled rate, starting from the first targets. The focus
        // is smoothed here a second time because the dry path has its own follower at the host
        // rate.
        ceil += osCoef * (target.ceiling - ceil);
        bassGain += osCoef * (target.bass - bassGain);
        mix += osCoef * (target.mix - mix);
        focusOs += osCoef * (target.focus - focusOs);

        double lowL, highL, lowR, highR;
        osL.process(up.getSample(0, t), lowL, highL);
        osR.process(up.getSample(1, t), lowR, highR);
        if (focusOs > 1.0e-7f)
            narrow(lowL, lowR, 1.0 - focusOs);
        lowPower += powerCoef * (0.5 * (lowL * lowL + lowR * lowR) - lowPower);
        highPower += powerCoef * (0.5 * (highL * highL + highR * highR) - highPower);

        const float bands[4] = {(float)lowL, (float)lowR, (float)highL, (float)highR};
        const float peak = std::max(std::fabs(bands[2]), std::fabs(bands[3]));
        peakEnv += (peak > peakEnv ? attack : release) * (peak - peakEnv);

        // The bass guard: none up to 6 dB of bass over the highs in power, full from 12 dB.
        if (t % 64 == 0)
        {
            // At 9 dB of bass over the highs the guard is 0.5. The floors keep silence out of the
            // logarithm.
            const double ratioDb =
                10.0 * std::log10(std::max(lowPower, 1.0e-20) / std::max(highPower, 1.0e-20));
            guard = (float)std::clamp((ratioDb - 6.0) / 6.0, 0.0, 1.0);
        }

        // The low band's ceiling gives way to the highs present, down to -12 dB.
        const float ceilAbove = ceil * C::finalAbove;
        float bassCeil = bassGain * ceil;
        if (guard > 0.0f)
        {
            const float floor = bassCeil * C::guardFloor;
            const float room = 0.98f * ceilAbove - peakEnv;
            // The room is what the highs' peak leaves under the final ceiling. The low band's
            // ceiling comes down to it but not past the floor, and it does not rise above its
            // normal value.
            const float aim = room < floor ? floor : std::min(bassCeil, room);
            bassCeil = bassCeil + guard * (aim - bassCeil);
        }

        float lowRatio = 1.0f, highRatio = 1.0f;
        const auto clip = [](float x, float knee, float ceiling, float& ratio)
        {
            const float y = softClip(x, knee, ceiling);
            // Near-silent samples are skipped, so the ratio is not formed from zero over zero.
            if (std::fabs(x) > 1.0e-9f)
                ratio = std::min(ratio, std::fabs(y) / std::fabs(x));
            return y;
        };
        // Each band is clipped on its own and then their sum once more. What the last stage takes
        // off counts towards the high reading. The ratios are shared with the right channel, so
        // they report the deeper side.
        const float outL = clip(clip(bands[0], C::lowKnee * bassCeil, bassCeil, lowRatio) +
                                    clip(bands[2], C::highKnee * ceil, ceil, highRatio),
                                C::finalKnee * ceilAbove, ceilAbove, highRatio);
        const float outR = clip(clip(bands[1], C::lowKnee * bassCeil, bassCeil, lowRatio) +
                                    clip(bands[3], C::highKnee * ceil, ceil, highRatio),
                                C::finalKnee * ceilAbove, ceilAbove, highRatio);
        // Only the difference made by clipping goes through the downsampling filters. Where
        // nothing clips, or mix is 0, it vanishes and the output is the delayed band sum alone.
        up.setSample(0, t, (outL - (bands[0] + bands[2])) * mix);
        up.setSample(1, t, (outR - (bands[1] + bands[3])) * mix);
        result.lowRatio[(size_t)t] = lowRatio;
        result.highRatio[(size_t)t] = highRatio;
        result.mix[(size_t)t] = mix;
    }
    // The block refers to the result's own channels, so this replaces the copied input with the
    // residual before the dry signal is added.
    oversampling.processSamplesDown(block);

    for (int i = 0; i < n; ++i)
    {
        result.left[(size_t)i] += dry[0][(size_t)i];
        result.right[(size_t)i] += dry[1][(size_t)i];
    }
    return result;
}
} // namespace loudoracle
