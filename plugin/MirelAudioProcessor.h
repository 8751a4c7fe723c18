#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/bus/ClaritySafetyNets.h"
#include "dsp/bus/DensityCompressor.h"
#include "dsp/bus/GlueCompressor.h"
#include "dsp/bus/InputConditioner.h"
#include "dsp/bus/LiteSweetener.h"
#include "dsp/bus/LiteTranslator.h"
#include "dsp/common/StereoDelayLine.h"
#include "dsp/loud/LiteMaximizer.h"
#include "dsp/loud/LiteSplitClipper.h"
#include "metering/LUFSMeter.h"
#include "metering/OutputStatistics.h"
#include "metering/PublishedMeters.h"
#include "metering/TriBandAnalyzer.h"
#include "plugin/LinearGainSmoother.h"
#include "plugin/LoudnessMatch.h"

#include <atomic>
#include <cstdint>
#include <vector>

/** The plug-in instance: owns the parameters, every stage of the chain, the meters
    and the block driver. The editor talks to it only through the atomics below. */
class MirelAudioProcessor : public juce::AudioProcessor
{
public:
    MirelAudioProcessor();
    ~MirelAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Mirel Nolt"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 2.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    /** Host bypass: the input passes unchanged, delayed by the reported latency. */
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    PublishedMeters published;

    // Control words shared with the editor (message thread writes, audio thread takes).
    std::atomic<bool> deltaListen{false};
    std::atomic<bool> monitoringViewShown{false};
    std::atomic<bool> resetStatsRequest{false};

    /** The MATCH button: the next block takes it. */
    void postMatchSwitch(bool on) noexcept { loudnessMatch.requestSwitch(on); }
    /** MATCH as the editor shows it: on or off, its state and its trim. */
    const LoudnessMatch& getLoudnessMatch() const noexcept { return loudnessMatch; }

    /** The input's loudness meter, for the offline command's report (integrated loudness). */
    const LUFSMeter& getInputMeter() const noexcept { return inputMeter; }

private:
    /** The parameter values a block works with, read once at its start, so that every stage
        of the block sees the same values even when the host writes between two of them. */
    struct Settings
    {
        float loudness, postClipGain, softCore, ceiling, smile, space, compression, punch, ceilingMode,
            outputMode, focus, clarity;
    };

    /** One raw parameter value with its range and default. */
    struct GuardedValue
    {
        std::atomic<float>* value = nullptr;
        float minimum = 0.0f, maximum = 0.0f, fallback = 0.0f;

        /** The value inside its range; a value that is not a number gives the default. */
        float read() const noexcept;
    };

    /** Whether the block driver works on the buffer: two channels, some samples, and prepared. */
    bool takesBlock(const juce::AudioBuffer<float>& buffer) const noexcept;
    Settings readSettings() const noexcept;
    void processPiece(float* left, float* right, int numSamples, const Settings& settings) noexcept;
    void runMeteringWalk(float* left, float* right, int numSamples) noexcept;
    static float currentDrive(const Settings& settings) noexcept;
    /** Hands every stage its amounts and modes (StageAmounts.h converts the knobs). */
    void applySettings(const Settings& settings) noexcept;
    void resetStages() noexcept;

    // Raw parameter values, in host order.
    GuardedValue loudnessParam, postClipGainParam, softCoreParam, ceilingParam, smileParam, spaceParam,
        compressionParam, punchParam, ceilingModeParam, outputModeParam, focusParam, clarityParam;

    TriBandAnalyzer triBand;
    InputConditioner inputConditioner;
    GlueCompressor glue;
    DensityCompressor density;
    LiteSweetener sweetener;
    ClaritySafetyNets clarityNets;
    LiteTranslator translator;
    LiteSplitClipper splitClipper;
    LiteMaximizer maximizer;
    OutputStatistics outputStatistics{published};

    LUFSMeter inputMeter, outputPreMatchMeter, outputMeter, monoMeter;

    // Block driver.
    LinearGainSmoother driveSmoother;
    juce::AudioBuffer<float> dryBuffer, deltaBuffer;
    // The conditioned input for the input meter, the LOUD section's driven input for
    // DELTA, and the input for host bypass, each delayed to line up with the output.
    StereoDelayLine dryDelay, deltaDelay, bypassDelay;
    double sampleRate = 0.0;
    int maxBlockSamples = 1;
    int totalLatency = 0;
    int limiterDelay = 0;
    bool latencyReported = false;

    // Output metering and MATCH.
    std::vector<float> monoScratch;
    LoudnessMatch loudnessMatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MirelAudioProcessor)
};
