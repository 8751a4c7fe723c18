/*
 * Resolves command-line paths against the working directory and asks the filesystem what they
 * refer to; a failed lookup comes back as plain false.
 */
#include "cli/FilePaths.h"

#include <filesystem>

juce::File FilePaths::resolve(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

bool FilePaths::sameFile(const juce::File& a, const juce::File& b)
{
    if (a.getFullPathName() == b.getFullPathName())
        return true;
    // With an error code, a missing path is reported here instead of thrown.
    std::error_code error;
    return std::filesystem::equivalent(a.getFullPathName().toStdString(), b.getFullPathName().toStdString(),
                                       error) &&
           !error;
}

bool FilePaths::isSpecialFile(const juce::File& file)
{
    std::error_code error;
    // status follows links, so a link to a device counts as one.
    const auto status = std::filesystem::status(file.getFullPathName().toStdString(), error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}
