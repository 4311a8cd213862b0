// The demo data as the client receives it: voice messages are real AAC in an M4A container whose
// decoded length is the duration the message announces.

#include "reference_server.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using lvtest::ReferenceServer;

namespace {

// An empty error means the whole file was decoded. The codec, rate and frame size come from the
// stream's parameters, so they can be set even when decoding fails later.
struct Decoded {
    QString error;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int sampleRate = 0;
    int frameSize = 0;
    qint64 samples = 0;
};

// Decodes every audio frame of the file and counts the samples (the container's own duration is
// not trusted: the count is what a player plays).
Decoded decodeAll(const QString& path)
{
    Decoded d;
    // The explicit "file:" protocol keeps a colon in the path from being read as a protocol name.
    const QByteArray url = "file:" + QFile::encodeName(path);
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, url.constData(), nullptr, nullptr) < 0) {
        d.error = QStringLiteral("not a media file");
        return d;
    }
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Either failure gives a negative index, so the array access below runs only with a real
    // stream.
    const int index = avformat_find_stream_info(in, nullptr) >= 0
        ? av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    if (index < 0) {
        d.error = QStringLiteral("no audio stream");
    } else {
        const AVCodecParameters* par = in->streams[index]->codecpar;
        d.codec = par->codec_id;
        d.sampleRate = par->sample_rate;
        // Samples per channel in one frame, with 1024 standing in when the container gives none.
        // The test uses it only as its tolerance.
        d.frameSize = par->frame_size > 0 ? par->frame_size : 1024;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        dec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!dec || avcodec_parameters_to_context(dec, par) < 0 || avcodec_open2(dec, codec, nullptr) < 0)
            d.error = QStringLiteral("no decoder");
        // One packet can yield no frame or several. Emptying the decoder after each packet also
        // keeps it from refusing the next one for want of room, which would be reported as
        // undecodable. It needs an open decoder, which an empty error guarantees on entry to the
        // loop.
        const auto receive = [&] {
            while (avcodec_receive_frame(dec, frame) == 0) {
                d.samples += frame->nb_samples;
                av_frame_unref(frame);
            }
        };
        while (d.error.isEmpty() && av_read_frame(in, pkt) >= 0) {
            if (pkt->stream_index == index && avcodec_send_packet(dec, pkt) < 0)
                d.error = QStringLiteral("undecodable packet");
            av_packet_unref(pkt);
            receive();
        }
        if (d.error.isEmpty()) {
            // A null packet starts draining: the decoder hands out the frames it still holds,
            // without which the count would come up short.
            avcodec_send_packet(dec, nullptr);
            receive();
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&in);
    return d;
}

} // namespace

class TestReferenceDemo : public QObject {
    Q_OBJECT

private slots:
    void voiceMessagesAreAacOfTheAnnouncedLength()
    {
        ReferenceServer server({QStringLiteral("--demo")});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        const auto login = server.request("POST", QStringLiteral("/api/auth/login"),
                                          QJsonObject{{"username", "demo"}, {"password", "demo12345"}});
        QCOMPARE(login.status, 200);
        const QString token = login.object().value(QStringLiteral("token")).toString();
        const auto history = server.request("GET", QStringLiteral("/api/agents/demo-agent-helper/messages?limit=100"),
                                            QJsonValue::Undefined, token);
        QCOMPARE(history.status, 200);

        QTemporaryDir dir;
        int voices = 0;
        for (const QJsonValue& v : history.object().value(QStringLiteral("messages")).toArray()) {
            const QJsonObject m = v.toObject();
            if (m.value(QStringLiteral("contentType")).toInt() != 4)
                continue;
            ++voices;
            const QString content = m.value(QStringLiteral("content")).toString();
            QVERIFY2(content.startsWith(QLatin1String("voice:")), qPrintable(content));
            // Skips the six characters of "voice:", so "voice:2500" gives 2500.
            const qint64 announcedMs = content.mid(6).toLongLong();
            QCOMPARE(m.value(QStringLiteral("mediaMime")).toString(), QStringLiteral("audio/x-m4a"));
            QVERIFY(m.value(QStringLiteral("mediaFileName")).toString().endsWith(QLatin1String(".m4a")));

            const auto media = server.send("GET", m.value(QStringLiteral("mediaUrl")).toString(), {}, {});
            QCOMPARE(media.status, 200);
            // An MP4 file starts with a four-byte box size followed by the box type, here "ftyp".
            QCOMPARE(media.body.mid(4, 4), QByteArray("ftyp"));
            const QString path = dir.filePath(QStringLiteral("voice-%1.m4a").arg(voices));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(media.body) == media.body.size());
            // Flushes the buffered bytes before the decoder opens the same path.
            f.close();

            const Decoded d = decodeAll(path);
            QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
            QCOMPARE(d.codec, AV_CODEC_ID_AAC);
            QVERIFY(d.sampleRate > 0);
            // Samples are counted per channel, so the channel count plays no part: 88200 samples
            // at 44100 Hz are 2000 ms.
            const qint64 decodedMs = d.samples * 1000 / d.sampleRate;
            // One frame of tolerance, plus 1 ms for the rounding down: 1024 samples at 44100 Hz
            // give 23 + 1 = 24 ms.
            const qint64 frameMs = qint64(d.frameSize) * 1000 / d.sampleRate + 1;
            QVERIFY2(qAbs(decodedMs - announcedMs) <= frameMs,
                     qPrintable(QStringLiteral("decoded %1 ms, announced %2 ms").arg(decodedMs).arg(announcedMs)));
        }
        // Keeps the test from passing when the history holds no voice messages and the loop checks
        // nothing.
        QVERIFY(voices >= 2);
    }
};

QTEST_GUILESS_MAIN(TestReferenceDemo)
#include "tst_reference_demo.moc"
