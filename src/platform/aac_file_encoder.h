#pragma once
// Encoding interleaved PCM into AAC-LC in an M4A file with FFmpeg (encoder "aac", muxer "ipod",
// libswresample for rate, layout and sample-format conversion). Synchronous; the recorder runs it
// on its own thread, the benchmark and the tests call it directly.
//
// While writing, the file is a fragmented MP4 that is flushed to disk four times a second, so a
// crash leaves everything up to the last quarter of a second readable. finish() then rewrites it as a plain M4A
// (one index at the front, exact duration) and replaces the file with it in one rename.

#include "platform/audio_recorder.h"

#include <QString>
#include <memory>

namespace lv {

struct PcmFormat {
    enum class Sample { Int16, Int32, Float };
    int sampleRate = 44100;
    int channels = 2;
    Sample sample = Sample::Int16;
    int bytesPerFrame() const { return channels * (sample == Sample::Int16 ? 2 : 4); }
};

class AacFileEncoder {
public:
    AacFileEncoder();
    ~AacFileEncoder(); // abandons (and removes) a file that was not finished
    AacFileEncoder(const AacFileEncoder&) = delete;
    AacFileEncoder& operator=(const AacFileEncoder&) = delete;

    // Creates path (replacing it) for the given output settings and input format. Throws
    // std::runtime_error when the encoder or the file cannot be set up; nothing is left behind then.
    void open(const QString& path, const AudioRecordSettings& settings, const PcmFormat& input);
    // Appends interleaved samples in the input format (a partial frame at the end is kept for the
    // next call). Throws on an encoding or write failure.
    void write(const char* data, qint64 bytes);
    // Drains the encoder and finalises the file; returns its duration in milliseconds. Throws on
    // failure (the fragmented file is then left as it is).
    qint64 finish();
    // Closes and removes the file.
    void abort();

    bool isOpen() const;
    // Milliseconds of input accepted so far (at the output rate).
    qint64 writtenMs() const;
    QString path() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace lv
