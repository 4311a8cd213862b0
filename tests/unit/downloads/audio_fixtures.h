/*
 * Generates sine tones and stores them as mono audio files, so the duration tests know the exact
 * length of what they read. The two writers are independent of each other; both take the length in
 * samples, so the caller converts from time, and both return false when the file could not be
 * written.
 */
#pragma once
// Audio files made by the tests themselves: PCM WAV, and AAC-LC in an M4A container encoded with
// FFmpeg (the form the voice recorder writes).

#include <QFile>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace lvtest {

// A mono 16-bit PCM WAV file of the given length.
inline bool writeWav(const QString& path, int sampleRate, int samples)
{
    QByteArray data(samples * 2, '\0');
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(i * 0.05)), data.data() + 2 * i);
    QByteArray h;
    auto u32 = [&h](quint32 v) { char b[4]; qToLittleEndian(v, b); h.append(b, 4); };
    auto u16 = [&h](quint16 v) { char b[2]; qToLittleEndian(v, b); h.append(b, 2); };
    // The RIFF size leaves out its own first eight bytes: 36 bytes of header plus the data. For
    // 38400 samples that is 76800 data bytes and a size of 76836.
    h += "RIFF"; u32(36 + data.size()); h += "WAVEfmt "; u32(16); u16(1); u16(1); u32(sampleRate);
    u32(sampleRate * 2); u16(2); u16(16); h += "data"; u32(data.size());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(h + data) == h.size() + data.size();
}

// AAC-LC in an M4A container (as the voice recorder writes it), encoded with FFmpeg.
inline bool writeM4a(const QString& path, int sampleRate, qint64 samples)
{
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "ipod", file.constData()) < 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->sample_rate = sampleRate;
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&enc->ch_layout, 1);
    enc->bit_rate = 64000;
    enc->time_base = AVRational{1, sampleRate};
    // Has to be set before avcodec_open2, because the encoder then puts its configuration in
    // extradata, which the container header needs.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(enc, codec, nullptr) >= 0;
    ok = ok && avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
    stream->time_base = enc->time_base;
    ok = ok && avio_open(&out->pb, file.constData(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(out, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    // Packets carry encoder time, while avformat_write_header may have changed the stream's time
    // base, hence the rescaling.
    auto drain = [&] {
        while (avcodec_receive_packet(enc, pkt) == 0) {
            av_packet_rescale_ts(pkt, enc->time_base, stream->time_base);
            pkt->stream_index = stream->index;
            av_interleaved_write_frame(out, pkt);
        }
    };
    qint64 pts = 0;
    while (ok && pts < samples) {
        // The last frame may be short: 105840 samples make 103 frames of 1024 and one of 368.
        frame->nb_samples = int(std::min<qint64>(enc->frame_size, samples - pts));
        frame->format = enc->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        frame->sample_rate = sampleRate;
        // Needs the sample count, format and layout set first; av_frame_unref clears them, so each
        // round sets them again.
        av_frame_get_buffer(frame, 0);
        auto* d = reinterpret_cast<float*>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i)
            d[i] = 0.3f * std::sin(float(pts + i) * 0.06f);
        frame->pts = pts;
        pts += frame->nb_samples;
        ok = avcodec_send_frame(enc, frame) >= 0;
        av_frame_unref(frame);
        drain();
    }
    // The null frame ends the input, and the encoder gives up its delayed packets, which must be
    // written before the trailer.
    avcodec_send_frame(enc, nullptr);
    drain();
    ok = ok && av_write_trailer(out) >= 0;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&enc);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

} // namespace lvtest
