#include "cli/InputIntegrity.h"

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <cstring>

namespace
{
juce::String framesAndSeconds(juce::int64 frames, double sampleRate)
{
    return juce::String(frames) + " frames (" + juce::String((double)frames / sampleRate, 3) + " s)";
}

juce::String shortOf(const juce::File& file, const juce::AudioFormatReader& reader, juce::int64 held)
{
    return file.getFullPathName() + " is truncated: its header promises " +
           framesAndSeconds(reader.lengthInSamples, reader.sampleRate) + " but the file holds " +
           framesAndSeconds(held, reader.sampleRate);
}

/** Whole frames of a WAV or AIFF file: mapped, the reader's section ends where the file does. */
bool framesInMappableFile(const juce::File& file, const juce::AudioFormatReader& reader,
                          juce::AudioFormatManager& formats, juce::int64& held)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat(i);
        if (format->getFormatName() != reader.getFormatName())
            continue;
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped(format->createMemoryMappedReader(file));
        if (mapped == nullptr || mapped->lengthInSamples != reader.lengthInSamples)
            return false;
        // A file that ends before the first frame maps nothing: it holds none.
        held = mapped->mapEntireFile() ? mapped->getMappedSection().getLength() : 0;
        return true;
    }
    return false;
}

/** Frames a FLAC file decodes to: libFLAC drops a last frame that breaks off. */
bool framesInFlacFile(const juce::File& file, juce::int64& held)
{
    struct Count
    {
        juce::int64 frames = 0;
    } count;

    const auto write =
        [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
    {
        static_cast<Count*>(data)->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return false;
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    bool ok = FLAC__stream_decoder_init_file(decoder, file.getFullPathName().toRawUTF8(), write, nullptr,
                                             error, &count) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    held = count.frames;
    return ok;
}

/** Walks the pages of an Ogg file: whether the file ends inside a page or after a last page
    that does not close the stream, and the granule position (for Vorbis, the frames decoded)
    of the last whole page. Undecided (false) when the file is not a plain run of pages. */
bool oggBreaksOff(const juce::File& file, bool& insidePage, juce::int64& lastGranule)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return false;
    const auto size = in.getTotalLength();
    juce::int64 position = 0;
    bool lastClosesStream = false;
    lastGranule = 0;
    while (position < size)
    {
        uint8_t header[27];
        uint8_t lacing[255];
        in.setPosition(position);
        const int got = in.read(header, (int)sizeof(header));
        if (got >= 4 && std::memcmp(header, "OggS", 4) != 0)
            return false;
        if (got < (int)sizeof(header) || in.read(lacing, header[26]) != header[26])
        {
            insidePage = true;
            return true;
        }
        juce::int64 body = 0;
        for (int s = 0; s < header[26]; ++s)
            body += lacing[s];
        position += (juce::int64)sizeof(header) + header[26] + body;
        if (position > size)
        {
            insidePage = true;
            return true;
        }
        lastClosesStream = (header[5] & 0x04) != 0;
        juce::int64 granule = 0;
        for (int b = 7; b >= 0; --b)
            granule = (granule << 8) | header[6 + b];
        if (granule > 0)
            lastGranule = granule;
    }
    insidePage = false;
    return !lastClosesStream;
}
} // namespace

juce::String mirel::inputintegrity::findTruncation(const juce::File& file,
                                                   const juce::AudioFormatReader& reader,
                                                   juce::AudioFormatManager& formats)
{
    if (!(reader.sampleRate > 0.0))
        return {};

    juce::int64 held = 0;
    const auto format = reader.getFormatName();
    if (format.containsIgnoreCase("Ogg"))
    {
        // An Ogg header promises no length: a stream that breaks off is known by its pages.
        bool insidePage = false;
        if (oggBreaksOff(file, insidePage, held))
            return file.getFullPathName() + " is truncated: its Ogg stream breaks off " +
                   (insidePage ? "inside a page" : "without its closing page") + " after " +
                   framesAndSeconds(held, reader.sampleRate) + " of audio";
        return {};
    }
    if (reader.lengthInSamples <= 0)
        return {};
    if (format.containsIgnoreCase("FLAC"))
    {
        if (framesInFlacFile(file, held) && held < reader.lengthInSamples)
            return shortOf(file, reader, held);
        return {};
    }
    if (framesInMappableFile(file, reader, formats, held) && held < reader.lengthInSamples)
        return shortOf(file, reader, held);
    return {};
}
