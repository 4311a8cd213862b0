/*
 * Turns raw PCM bytes into an AAC recording in two passes. In the first, write() cuts the bytes
 * into whole frames, convert() resamples them into a FIFO, encodeFifo() takes encoder-sized frames
 * from it, and drainPackets() hands the finished packets to a fragmenting muxer. In the second,
 * finish() flushes each of those stages in the same order, closes the file and has remuxPlain()
 * copy the packets into a plain file that replaces it. The stages share one Impl, whose format
 * pointer also tells whether a recording is open. Calls go open(), any number of write(), then
 * finish() or abort().
 */
#include "platform/aac_file_encoder.h"

#include <QFile>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace lv {

namespace {

std::string avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

[[noreturn]] void fail(const char* what, int code)
{
    throw std::runtime_error(std::string(what) + ": " + avError(code));
}

// FFmpeg reports failure as a negative code. Zero and positive results pass, which matters for
// calls that return a count or, like avformat_write_header(), more than one success value.
void check(int code, const char* what)
{
    if (code < 0)
        fail(what, code);
}

// Gives the packed (interleaved) FFmpeg formats, not the planar ones, because convert() passes the
// input as a single plane.
AVSampleFormat toAv(PcmFormat::Sample sample)
{
    switch (sample) {
    case PcmFormat::Sample::Int16:
        return AV_SAMPLE_FMT_S16;
    case PcmFormat::Sample::Int32:
        return AV_SAMPLE_FMT_S32;
    case PcmFormat::Sample::Float:
        return AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_S16;
}

// Only the "file:" protocol: a path never selects another FFmpeg protocol.
QByteArray fileUrl(const QString& path)
{
    return "file:" + QFile::encodeName(path);
}

// On Windows the path goes through UTF-16, since a narrow string would be read in the active code
// page and could lose characters.
std::filesystem::path fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Rewrites the fragmented recording at from as a plain M4A at to (stream copy, index first). The
// encoder's priming samples (priming at rate) are moved before time zero, so that the plain file's
// edit list leaves them out; the last packet ends with the last recorded sample, so the duration is
// exactly what was recorded.
void remuxPlain(const QString& from, const QString& to, int priming, int rate, int64_t samples)
{
    AVFormatContext* in = nullptr;
    check(avformat_open_input(&in, fileUrl(from).constData(), nullptr, nullptr), "Cannot reopen the recording");
    // Holds the address of the pointer because avformat_close_input() also sets it to null. The
    // guards run in reverse order on return or throw, so both files are closed before finish()
    // renames one over the other.
    struct InCloser {
        AVFormatContext** c;
        ~InCloser() { avformat_close_input(c); }
    } inCloser{&in};
    check(avformat_find_stream_info(in, nullptr), "Cannot read the recording");

    AVFormatContext* out = nullptr;
    check(avformat_alloc_output_context2(&out, nullptr, "ipod", nullptr), "Cannot create the M4A muxer");
    struct OutCloser {
        AVFormatContext* c;
        ~OutCloser()
        {
            // The context does not own its I/O handle, so the handle is closed first; after
            // avformat_free_context() the pointer to it would be gone.
            if (c && c->pb)
                avio_closep(&c->pb);
            avformat_free_context(c);
        }
    } outCloser{out};

    int audioIndex = -1;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audioIndex = int(i);
            break;
        }
    }
    if (audioIndex < 0)
        throw std::runtime_error("The recording holds no audio");
    AVStream* inStream = in->streams[audioIndex];
    AVStream* outStream = avformat_new_stream(out, nullptr);
    if (!outStream)
        throw std::runtime_error("Cannot create the output stream");
    check(avcodec_parameters_copy(outStream->codecpar, inStream->codecpar), "Cannot copy the stream parameters");
    // A tag belongs to the container it was read from; zero lets the output muxer choose its own.
    outStream->codecpar->codec_tag = 0;
    outStream->time_base = inStream->time_base;

    // The muxer reopens its file by name to move the index to the front.
    out->url = av_strdup(fileUrl(to).constData());
    check(avio_open(&out->pb, out->url, AVIO_FLAG_WRITE), "Cannot write the recording");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int header = avformat_write_header(out, &options);
    // The muxer leaves unused options in the dictionary, so it is freed before the result is
    // checked; a throw would otherwise leak it.
    av_dict_free(&options);
    check(header, "Cannot write the M4A header");

    AVPacket* packet = av_packet_alloc();
    struct PacketFree {
        AVPacket** p;
        ~PacketFree() { av_packet_free(p); }
    } packetFree{&packet};
    int64_t first = AV_NOPTS_VALUE;
    while (true) {
        const int r = av_read_frame(in, packet);
        if (r == AVERROR_EOF)
            break;
        check(r, "Cannot read the recording");
        if (packet->stream_index != audioIndex) {
            av_packet_unref(packet);
            continue;
        }
        packet->stream_index = 0;
        // The first packet starts at minus the priming, whatever the fragmented file said.
        if (first == AV_NOPTS_VALUE)
            first = packet->dts != AV_NOPTS_VALUE ? packet->dts : (packet->pts != AV_NOPTS_VALUE ? packet->pts : 0);
        // Example with a time base of 1/44100, a priming of 1024 and a first timestamp of 0: shift
        // is 1024, so the first packet lands at -1024 and the first recorded sample at 0. Had the
        // file already started at -1024, shift would be 0 and the result the same.
        const int64_t shift = first + av_rescale_q(priming, AVRational{1, rate}, inStream->time_base);
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= shift;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= shift;
        // The encoder pads its last frame to full size. With 100000 samples and a time base of
        // 1/44100, a packet at 99328 lasting 1024 would end at 100352, so its duration is cut to
        // 672. A packet that starts at or after the end keeps a duration of 1, never zero or less.
        const int64_t end = av_rescale_q(samples, AVRational{1, rate}, inStream->time_base);
        if (packet->pts != AV_NOPTS_VALUE && packet->duration > 0 && packet->pts + packet->duration > end)
            packet->duration = std::max<int64_t>(1, end - packet->pts);
        // Writing the header may have changed the output stream's time base, so the one set before
        // it cannot be assumed here.
        av_packet_rescale_ts(packet, inStream->time_base, outStream->time_base);
        packet->pos = -1;
        check(av_interleaved_write_frame(out, packet), "Cannot write the recording");
    }
    // This writes the index and moves it to the front, so it must come before the guards close the
    // output.
    check(av_write_trailer(out), "Cannot finish the recording");
}

} // namespace

// The state of one recording. The FFmpeg objects are owned here and released by close(), except
// stream, which belongs to format. The counters use two rates: inputFrames counts at the input
// rate, encodedSamples and samplesSinceFlush at the output rate.
struct AacFileEncoder::Impl {
    QString path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    PcmFormat input;
    AudioRecordSettings settings;
    int inputBytesPerFrame = 4;
    QByteArray carry;         // an incomplete input frame from the last write
    qint64 inputFrames = 0;   // input frames accepted
    qint64 encodedSamples = 0; // output samples sent to the encoder (the next pts)
    qint64 samplesSinceFlush = 0;
    bool headerWritten = false;

    // Also serves a half-built state after a failed open(), as the free calls accept null
    // pointers. It leaves path alone, because abort() still needs it to delete the file.
    void close()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (fifo) {
            av_audio_fifo_free(fifo);
            fifo = nullptr;
        }
        swr_free(&swr);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
            format = nullptr;
        }
        stream = nullptr;
        headerWritten = false;
    }

    // Writes out every packet the encoder has ready. EAGAIN means it wants more input, the normal
    // end during recording; EOF comes after finish() has sent the null frame.
    void drainPackets()
    {
        while (true) {
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            check(r, "Encoding failed");
            packet->stream_index = stream->index;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            check(av_interleaved_write_frame(format, packet), "Cannot write the recording");
        }
    }

    // Encodes samples from the FIFO in encoder-sized frames; with final, the rest as well.
    void encodeFifo(bool final)
    {
        // With a frame size of 1024 and 2500 samples waiting, a normal call encodes 2048 and
        // leaves 452 for later; a final call sends those 452 as a short frame. Only the last frame
        // may be short, so final must not be set while more audio can follow.
        const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
        while (av_audio_fifo_size(fifo) >= frameSize || (final && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo));
            // The encoder may still hold a reference to the previous buffer, so the frame drops
            // its own and gets a new one instead of being overwritten.
            av_frame_unref(frame);
            frame->nb_samples = n;
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            check(av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout), "Channel layout");
            check(av_frame_get_buffer(frame, 0), "Out of memory");
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), n) != n)
                throw std::runtime_error("Audio buffer underrun");
            // The codec's time base is one output sample, so the running sample count is the
            // timestamp. Only real samples are counted, which lets finish() derive the exact
            // duration from it.
            frame->pts = encodedSamples;
            encodedSamples += n;
            samplesSinceFlush += n;
            check(avcodec_send_frame(codec, frame), "Encoding failed");
            drainPackets();
        }
        // Four times a second the written fragments reach the disk: a crash loses at most the
        // last quarter of a second (and what the encoder still holds).
        if (samplesSinceFlush >= codec->sample_rate / 4) {
            samplesSinceFlush = 0;
            av_write_frame(format, nullptr); // closes the current fragment
            avio_flush(format->pb);
        }
    }

    // Resamples into the encoder's format and appends the result to the FIFO. A null data pointer
    // with zero frames makes the resampler give up the samples it has buffered.
    void convert(const uint8_t* data, int frames)
    {
        // This is an upper bound; swr_convert() returns the real count, and just that many samples
        // go into the FIFO.
        const int outMax = swr_get_out_samples(swr, frames);
        if (outMax <= 0 && frames > 0)
            return;
        uint8_t** out = nullptr;
        int lineSize = 0;
        check(av_samples_alloc_array_and_samples(&out, &lineSize, codec->ch_layout.nb_channels, std::max(outMax, 1),
                                                 codec->sample_fmt, 0),
              "Out of memory");
        // The allocation has two parts, one block of samples shared by all planes, reached through
        // the first pointer, and the array of pointers. The block has to go first, while the array
        // can still be read.
        struct Free {
            uint8_t*** p;
            ~Free()
            {
                if (*p)
                    av_freep(&(*p)[0]);
                av_freep(p);
            }
        } freeOut{&out};
        const uint8_t* inPlanes[1] = {data};
        const int converted = swr_convert(swr, out, outMax, data ? inPlanes : nullptr, frames);
        check(converted, "Sample conversion failed");
        if (converted > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), converted) != converted)
            throw std::runtime_error("Audio buffer overflow");
    }
};

AacFileEncoder::AacFileEncoder() : d(std::make_unique<Impl>()) {}

AacFileEncoder::~AacFileEncoder()
{
    if (isOpen())
        abort();
}

bool AacFileEncoder::isOpen() const
{
    return d->format != nullptr;
}

QString AacFileEncoder::path() const
{
    return d->path;
}

// Counts whole frames that were converted, not bytes waiting in carry: 22050 frames at 44100 Hz
// give 500. The result is 0 before the first open().
qint64 AacFileEncoder::writtenMs() const
{
    return d->input.sampleRate > 0 ? d->inputFrames * 1000 / d->input.sampleRate : 0;
}

void AacFileEncoder::open(const QString& path, const AudioRecordSettings& settings, const PcmFormat& input)
{
    // Opening again discards an unfinished recording, including its file. It happens before path
    // is replaced, so the old file is the one removed.
    if (isOpen())
        abort();
    // The encoder's statistics and notices are not wanted on standard error; errors still are.
    if (av_log_get_level() > AV_LOG_ERROR)
        av_log_set_level(AV_LOG_ERROR);
    if (settings.sampleRate <= 0 || settings.channels <= 0 || settings.bitRate <= 0 || input.sampleRate <= 0
        || input.channels <= 0)
        throw std::invalid_argument("Invalid audio settings");
    d->path = path;
    d->input = input;
    d->settings = settings;
    d->inputBytesPerFrame = input.bytesPerFrame();
    d->carry.clear();
    d->inputFrames = 0;
    d->encodedSamples = 0;
    d->samplesSinceFlush = 0;
    try {
        const AVCodec* aac = avcodec_find_encoder_by_name("aac");
        if (!aac)
            throw std::runtime_error("The AAC encoder is not available");
        check(avformat_alloc_output_context2(&d->format, nullptr, "ipod", nullptr), "Cannot create the M4A muxer");
        d->codec = avcodec_alloc_context3(aac);
        if (!d->codec)
            throw std::runtime_error("Out of memory");
        d->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        d->codec->sample_rate = settings.sampleRate;
        av_channel_layout_default(&d->codec->ch_layout, settings.channels);
        d->codec->bit_rate = settings.bitRate;
        d->codec->profile = FF_PROFILE_AAC_LOW;
        d->codec->time_base = AVRational{1, settings.sampleRate};
        // MP4 keeps the codec configuration in its header rather than in the packets. The flag has
        // to be set before avcodec_open2(), which then produces the extradata that is copied to
        // the stream below.
        if (d->format->oformat->flags & AVFMT_GLOBALHEADER)
            d->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(d->codec, aac, nullptr), "Cannot open the AAC encoder");

        d->stream = avformat_new_stream(d->format, nullptr);
        if (!d->stream)
            throw std::runtime_error("Cannot create the audio stream");
        check(avcodec_parameters_from_context(d->stream->codecpar, d->codec), "Cannot set the stream parameters");
        d->stream->time_base = d->codec->time_base;

        AVChannelLayout inLayout{};
        av_channel_layout_default(&inLayout, input.channels);
        const int swrResult = swr_alloc_set_opts2(&d->swr, &d->codec->ch_layout, d->codec->sample_fmt,
                                                  settings.sampleRate, &inLayout, toAv(input.sample), input.sampleRate,
                                                  0, nullptr);
        // Released before the check, so that a failure does not leak the layout.
        av_channel_layout_uninit(&inLayout);
        check(swrResult, "Cannot set up the sample conversion");
        check(swr_init(d->swr), "Cannot set up the sample conversion");
        // The frame size is known only once the codec is open. Four frames is a starting capacity;
        // the FIFO grows when a write needs more.
        d->fifo = av_audio_fifo_alloc(d->codec->sample_fmt, settings.channels, std::max(d->codec->frame_size, 1024) * 4);
        d->frame = av_frame_alloc();
        d->packet = av_packet_alloc();
        if (!d->fifo || !d->frame || !d->packet)
            throw std::runtime_error("Out of memory");

        // The context frees its url itself, so it needs a copy from FFmpeg's own allocator.
        d->format->url = av_strdup(fileUrl(path).constData());
        check(avio_open(&d->format->pb, d->format->url, AVIO_FLAG_WRITE), "Cannot create the file");
        AVDictionary* options = nullptr;
        // Fragments of about a quarter of a second, each complete on disk once flushed.
        av_dict_set(&options, "movflags", "+empty_moov+default_base_moof+frag_discont", 0);
        av_dict_set(&options, "frag_duration", "250000", 0);
        const int header = avformat_write_header(d->format, &options);
        av_dict_free(&options);
        check(header, "Cannot write the M4A header");
        d->headerWritten = true;
        // Puts the header on disk at once, so that fragments flushed later follow a readable
        // start.
        avio_flush(d->format->pb);
    } catch (...) {
        abort();
        throw;
    }
}

void AacFileEncoder::write(const char* data, qint64 bytes)
{
    if (!isOpen())
        throw std::logic_error("The encoder is not open");
    if (bytes <= 0)
        return;
    const char* from = data;
    qint64 size = bytes;
    QByteArray joined;
    if (!d->carry.isEmpty()) {
        // With 4-byte frames, a write of 10 bytes converts 2 frames and carries 2 bytes; a next
        // write of 6 joins them to 8 and converts 2 more. The joined buffer must outlive the loop,
        // as from points into it.
        joined = d->carry + QByteArray::fromRawData(data, bytes);
        d->carry.clear();
        from = joined.constData();
        size = joined.size();
    }
    const qint64 frames = size / d->inputBytesPerFrame;
    const qint64 used = frames * d->inputBytesPerFrame;
    if (used < size)
        d->carry = QByteArray(from + used, size - used);
    // In slices, so that one large write does not need one large conversion buffer.
    constexpr qint64 kSlice = 16384;
    for (qint64 done = 0; done < frames; done += kSlice) {
        const int n = int(std::min(kSlice, frames - done));
        d->convert(reinterpret_cast<const uint8_t*>(from + done * d->inputBytesPerFrame), n);
        d->inputFrames += n;
        d->encodeFifo(false);
    }
}

qint64 AacFileEncoder::finish()
{
    if (!isOpen())
        throw std::logic_error("The encoder is not open");
    // Each stage is emptied into the next: resampler to FIFO, FIFO to encoder, encoder to muxer,
    // then the trailer. Another order would lose the tail of the sound. Bytes still in carry are
    // not a whole frame and are left out.
    d->convert(nullptr, 0); // what the resampler still holds
    d->encodeFifo(true);
    // A null frame tells the encoder that no input follows, so it releases the packets it was
    // holding back.
    check(avcodec_send_frame(d->codec, nullptr), "Encoding failed");
    d->drainPackets();
    check(av_write_trailer(d->format), "Cannot finish the recording");
    // These values are taken now because close() frees the codec; the file in turn must be closed
    // before it is reopened and replaced.
    const QString path = d->path;
    const qint64 ms = d->settings.sampleRate > 0 ? d->encodedSamples * 1000 / d->settings.sampleRate : 0;
    const int priming = d->codec->initial_padding;
    const int rate = d->codec->sample_rate;
    const int64_t samples = d->encodedSamples;
    d->close();

    const QString plain = path + QStringLiteral(".plain");
    try {
        remuxPlain(path, plain, priming, rate, samples);
        std::filesystem::rename(fsPath(plain), fsPath(path));
    } catch (const std::exception&) {
        // Only the partial copy is removed. The encoder is already closed here, so the destructor
        // will not delete the fragmented recording either.
        QFile::remove(plain);
        throw;
    }
    return ms;
}

void AacFileEncoder::abort()
{
    // Remembered before close() clears it. Without an open recording nothing is deleted, so
    // calling this after a successful finish() keeps the finished file.
    const bool had = d->format != nullptr;
    d->close();
    if (had && !d->path.isEmpty())
        QFile::remove(d->path);
}

} // namespace lv
