#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

class MirelAudioProcessor;

/** The reader of the processor's published output measurements for the MASTER OUTPUT
    column and the MONITORING page. (Two panels read the few values they show on their
    own timers: INPUT HEALTH its band readings, every 41 ms as its smoothing assumes,
    and the status line the input and output short-term loudness.) The editor's timer
    calls tick() about 30 times a second; each tick takes one snapshot,
    smooths the loudness readings for display, derives the peak-to-loudness ratio and
    the mono loss, turns the six gain-reduction accumulators into held meter values,
    appends the LOUD stages' readings to 6-second histories and notifies the
    listeners, which repaint from the public fields below. */
class MeterHub
{
public:
    /** A panel drawn from the hub, told after every tick. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void meterHubTicked() = 0;
    };

    /** The three rings of gain-reduction history. */
    enum class Trace
    {
        clipLow = 0,
        clipHigh = 1,
        limiter = 2
    };

    static constexpr int historyLength = 180; ///< 6 s at 30 ticks per second
    static constexpr int deepestWindow = 90;  ///< 3 s of limiter history

    /** Empties the processor's six gain-reduction accumulators, so that readings piled
        up while no editor was open are discarded. */
    explicit MeterHub(MirelAudioProcessor& processor);

    /** Takes one snapshot at the current high-resolution millisecond clock reading. */
    void tick();

    /** Takes one snapshot as if the millisecond clock read nowMs. */
    void tick(double nowMs);

    /** Adding a listener twice has no effect; a listener may be removed while the
        notification runs. */
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    /** Entry i of a ring, oldest first: i = 0 is 6 s old, i = historyLength - 1 the newest. */
    float historyAt(Trace trace, int i) const noexcept;

    /** Asks the audio thread to reset the output statistics on its next block and
        clears the maxima shown; until the processor has reset them (however long no
        audio runs), the ticks keep showing them cleared instead of the old maxima. */
    void resetStatistics() noexcept;

    float momentary = -70.0f;
    float shortTerm = -70.0f;
    float integrated = -70.0f;
    float integratedRaw = -70.0f;
    float shortTermMax = -70.0f;
    float truePeakMax = -100.0f;
    float plr = -100.0f;
    float monoLoss = -100.0f;
    float inputLoudness = -70.0f;
    int overs = 0;
    float clarityNets = 0.0f;
    float glue = 0.0f;
    float density = 0.0f; ///< DENSITY lift carried as a negative number
    float clipLow = 0.0f;
    float clipHigh = 0.0f;
    float limiter = 0.0f;
    float limiterDeepest3s = 0.0f;
    float ceiling = -0.3f;
    bool samplePeakMode = false;

    /** The raw per-tick readings of clip low, clip high and limiter, one ring each. */
    std::array<std::array<float, historyLength>, 3> traces{};
    int traceIndex = 0; ///< position of the newest entry in every ring

    MirelAudioProcessor& getProcessor() const noexcept { return *processor; }

private:
    struct Hold
    {
        float value = 0.0f;
        float timeLeft = 0.0f; ///< seconds
    };

    std::array<std::atomic<float>*, 6> accumulators() const noexcept;

    MirelAudioProcessor* processor;
    std::atomic<float>* ceilingParameter = nullptr;
    std::atomic<float>* ceilingModeParameter = nullptr;
    juce::ListenerList<Listener> listeners;
    std::array<Hold, 6> holds{};
    bool statisticsResetAwaited = false;
    unsigned awaitedStatisticsResets = 0;
    double lastTickMs;

    JUCE_DECLARE_NON_COPYABLE(MeterHub)
};
