#include "plugin/MirelAudioProcessor.h"

#include <iostream>

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    MirelAudioProcessor processor;
    std::cout << processor.getName() << "\n";
    return 0;
}
