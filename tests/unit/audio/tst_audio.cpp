// Audio on real components: the AAC encoder (codec, rate, channels, duration, what a crash
// leaves), the recorder capturing a tone from a virtual microphone (a private PulseAudio server
// started here), and the player on generated files (duration, seek, end state, refusals).

#include "platform/aac_file_encoder.h"
#include "platform/audio_player.h"
#include "platform/audio_recorder.h"
#include "platform/ffmpeg_audio_recorder.h"
#include "support/coro_wait.h"
#include "support/virtual_microphone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace lv;

namespace {

// Makes sine PCM, turns it into files through the encoder or through a recorder listening to a
// virtual microphone, and judges those files by reading them back with FFmpeg. A probe result
// carries both what the container claims and what decoding yields, so a header that disagrees with
// the audio shows up. The tone's known level (amplitude 0.5, about -9 dBFS RMS) tells real sound
// from silence. Recorder and playback tests need the sound server started before the first test
// and are skipped without it; the encoder tests and the refusal tests run either way.
struct Probe {
    // Stays empty when the file cannot be opened or has no audio stream, so a comparison with
    // "aac" fails cleanly.
    QString codec;
    int profile = -1;
    int sampleRate = 0;
    int channels = 0;
    // From the container header; stays -1 when the header gives no duration.
    qint64 durationMs = -1;
    // The start value lies far below any real level, so silence and a file without decodable audio
    // both fail the lower bounds.
    double rmsDbfs = -200; // over every decoded sample
    // Time actually decoded, counted per channel; it can exceed durationMs because the last AAC
    // frame comes out whole.
    qint64 decodedMs = 0;
};

// Opens path with FFmpeg, reads the stream parameters and decodes everything.
Probe probe(const QString& path)
{
    // Failures are reported through these defaults, not by an exception: the caller's first
    // comparison then names the problem.
    Probe p;
    AVFormatContext* fmt = nullptr;
    // The explicit protocol keeps FFmpeg from taking a colon in the path for a protocol name.
    const QByteArray url = "file:" + QFile::encodeName(path);
    if (avformat_open_input(&fmt, url.constData(), nullptr, nullptr) < 0)
        return p;
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* dec = nullptr;
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &dec, 0);
    if (index < 0) {
        // From here on the context is ours to close; a failed avformat_open_input above frees it
        // itself.
        avformat_close_input(&fmt);
        return p;
    }
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    p.codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
    p.profile = par->profile;
    p.sampleRate = par->sample_rate;
    p.channels = par->ch_layout.nb_channels;
    // FFmpeg counts in AV_TIME_BASE units, a millionth of a second: 2500000 * 1000 / 1000000 =
    // 2500 ms. An unknown duration is a negative value and is passed over.
    if (fmt->duration > 0)
        p.durationMs = fmt->duration * 1000 / AV_TIME_BASE;
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    // The decoder needs the stream's extra data as well as its rate and channels: AAC in an MP4
    // container keeps its configuration there, not in the packets.
    avcodec_parameters_to_context(ctx, par);
    avcodec_open2(ctx, dec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double sum = 0;
    // Counts each channel's samples for the mean, whereas samples counts a moment once for the
    // time: one second of 44100 Hz stereo adds 88200 here and 44100 there.
    qint64 count = 0;
    qint64 samples = 0;
    auto drain = [&] {
        // A negative result means that the decoder wants more input or has reached the end; both
        // end this round.
        while (avcodec_receive_frame(ctx, frame) >= 0) {
            samples += frame->nb_samples;
            for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
                // Reads planar float, one plane per channel, which is what FFmpeg's own AAC
                // decoder delivers. A decoder with another sample format would need a conversion
                // first.
                const auto* d = reinterpret_cast<const float*>(frame->extended_data[c]);
                for (int i = 0; i < frame->nb_samples; ++i) {
                    sum += double(d[i]) * d[i];
                    ++count;
                }
            }
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        // Packets of other streams and packets the decoder rejects are dropped, so damaged audio
        // shows as a short decodedMs.
        if (pkt->stream_index == index && avcodec_send_packet(ctx, pkt) >= 0)
            drain();
        // Each packet read holds a reference to its data, which has to be given back before the
        // next read, used or not.
        av_packet_unref(pkt);
    }
    // A null packet tells the decoder that the input has ended; the frames it still holds come out
    // in the drain that follows.
    avcodec_send_packet(ctx, nullptr);
    drain();
    // Mean square to decibels: a sine of amplitude 0.5 has a mean square of 0.125, and 10 *
    // log10(0.125) is about -9. The test on sum keeps log10 away from zero.
    if (count > 0 && sum > 0)
        p.rmsDbfs = 10 * std::log10(sum / double(count));
    if (p.sampleRate > 0)
        p.decodedMs = samples * 1000 / p.sampleRate;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return p;
}

// Interleaved 16-bit samples of a sine at amplitude 0.5.
QByteArray tone(int rate, int channels, qint64 ms, double hz = 440)
{
    // The product is 64-bit because ms is: 44100 * 2500 / 1000 = 110250 frames.
    const qint64 frames = rate * ms / 1000;
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    auto* s = reinterpret_cast<qint16*>(pcm.data());
    for (qint64 i = 0; i < frames; ++i) {
        // 16384 is half of the 16-bit full scale, so the peak lies at about -6 dBFS.
        const auto v = qint16(std::lround(16384 * std::sin(2 * M_PI * hz * double(i) / rate)));
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = v;
    }
    return pcm;
}

// Encodes a tone and returns the path, so that calls can be nested. The device format (inRate,
// inChannels) is separate from the settings of the file; where they differ the encoder has to
// convert. A piece of 3001 bytes holds 750 stereo frames and one byte of the next, so the encoder
// must carry the remainder over to the following write.
QString encode(const QString& path, const AudioRecordSettings& settings, qint64 ms, int inRate = 44100, int inChannels = 2)
{
    AacFileEncoder encoder;
    PcmFormat in;
    in.sampleRate = inRate;
    in.channels = inChannels;
    const QByteArray pcm = tone(inRate, inChannels, ms);
    encoder.open(path, settings, in);
    // In odd-sized pieces, as a device delivers them (frames split across writes).
    for (qsizetype at = 0; at < pcm.size(); at += 3001)
        encoder.write(pcm.constData() + at, std::min<qsizetype>(3001, pcm.size() - at));
    // Has to come before the path is handed out, since callers open the file at once.
    encoder.finish();
    return path;
}

} // namespace

// Qt Test runs the private slots in order, and a slot ending in _data supplies the rows for the
// slot of the same name. Files live in one temporary directory that goes with the object.
class TestAudio : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // One server for all tests; a test that needs sound asks running() first.
    lvtest::VirtualMicrophone m_mic;

    QString file(const QString& name) const { return m_dir.filePath(name); }
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A machine without pulseaudio still runs the remaining tests. If the program is there but
        // does not start, this check fails and Qt Test runs none of the tests.
        if (!QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QVERIFY2(m_mic.start(), m_mic.output().constData());
    }
    void cleanupTestCase()
    {
        m_mic.stop();
    }

    void encodesAacLcWithTheCallersSettings_data()
    {
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("inRate");
        QTest::addColumn<int>("inChannels");
        QTest::newRow("voice message") << 128000 << 44100 << 2 << 44100 << 2;
        // Both conversions at once: 120000 stereo frames at 48 kHz become about 40000 mono samples
        // at 16 kHz.
        QTest::newRow("meeting segment from a 48 kHz stereo device") << 32000 << 16000 << 1 << 48000 << 2;
        QTest::newRow("mono device to stereo") << 128000 << 44100 << 2 << 16000 << 1;
    }
    void encodesAacLcWithTheCallersSettings()
    {
        QFETCH(int, bitRate);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, inRate);
        QFETCH(int, inChannels);
        // The two rates together give each row its own file name.
        const QString path = encode(file(QStringLiteral("enc_%1_%2.m4a").arg(rate).arg(inRate)),
                                    {bitRate, rate, channels, false, false, false}, 2500, inRate, inChannels);
        const Probe p = probe(path);
        QCOMPARE(p.codec, QStringLiteral("aac"));
        QCOMPARE(p.profile, int(FF_PROFILE_AAC_LOW));
        QCOMPARE(p.sampleRate, rate);
        QCOMPARE(p.channels, channels);
        // Tighter than one AAC frame at 16 kHz (1024 samples, 64 ms). There 2500 ms need 40
        // frames, or 2560 ms, so a duration merely rounded up to whole frames would fail.
        QVERIFY2(std::abs(p.durationMs - 2500) <= 30, qPrintable(QString::number(p.durationMs)));
        // A decoder gives the last frame whole (the file's duration says where it ends).
        QVERIFY2(p.decodedMs >= 2470 && p.decodedMs <= 2505 + 1024 * 1000 / rate, qPrintable(QString::number(p.decodedMs)));
        // The tone (amplitude 0.5: about -9 dBFS RMS) came through.
        // (A mono source is spread over two channels at -3 dB each.)
        QVERIFY2(p.rmsDbfs > -15 && p.rmsDbfs < -6, qPrintable(QString::number(p.rmsDbfs)));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".plain")));
        // Integer division compares tenths of a second: 2500 to 2599 passes, 2499 does not.
        QCOMPARE(probeAudioFile(path) / 100, qint64(25));
    }

    void aCrashLeavesTheFlushedSecondsReadable()
    {
        const QString path = file(QStringLiteral("crash.m4a"));
        auto encoder = std::make_unique<AacFileEncoder>();
        // The defaults have to describe the 44100 Hz stereo tone written below.
        PcmFormat in;
        encoder->open(path, AudioRecordSettings::meetingSegment(), in);
        const QByteArray pcm = tone(44100, 2, 3300);
        encoder->write(pcm.constData(), pcm.size());
        // What is on disk now is what a crash would leave.
        const QString copy = file(QStringLiteral("crash_copy.m4a"));
        // Copied while the encoder is still open and before any finish(), so the copy holds no
        // more than has reached the file.
        QVERIFY(QFile::copy(path, copy));
        const Probe p = probe(copy);
        QCOMPARE(p.codec, QStringLiteral("aac"));
        // Up to 800 ms of the 3300 written may still be in memory; anything older must be
        // decodable.
        QVERIFY2(p.decodedMs >= 2500 && p.decodedMs <= 3300, qPrintable(QString::number(p.decodedMs)));
        // Giving up removes the file itself, unlike the crash imitated by the copy.
        encoder->abort();
        QVERIFY(!QFileInfo::exists(path));
    }

    void anUnwritablePathIsAnErrorAndLeavesNothing()
    {
        AacFileEncoder encoder;
        const QString path = file(QStringLiteral("no/such/folder/x.m4a"));
        // The parent folder does not exist, so the file cannot be created. The failure is an
        // exception, and the encoder must count as closed afterwards.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, encoder.open(path, AudioRecordSettings::voiceMessage(), PcmFormat{}));
        QVERIFY(!encoder.isOpen());
    }

    void recordsTheVirtualMicrophone()
    {
        if (!m_mic.running())
            QSKIP("pulseaudio is not installed (scripts/setup.sh installs it): no virtual microphone");
        // A tone into the virtual microphone, 20 ms every 20 ms.
        const int fd = ::open(QFile::encodeName(m_mic.fifoPath()).constData(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open of a FIFO for writing fails when nobody reads it, so this also shows
        // that the server is listening. A blocking open would hang instead.
        QVERIFY(fd >= 0);
        const QByteArray toneSecond = tone(44100, 2, 1000);
        // 176400 bytes / 50 = 3528 bytes, which is 882 stereo frames or 20 ms.
        const qsizetype piece = toneSecond.size() / 50;
        qsizetype at = 0;
        QTimer feeder;
        // A piece is smaller than the 4096 bytes Linux writes to a pipe in one go, so it goes in
        // whole or not at all, and the position moves only on success. The second holds 440 whole
        // periods, so wrapping to its start makes no click.
        connect(&feeder, &QTimer::timeout, this, [&] {
            if (::write(fd, toneSecond.constData() + at, size_t(piece)) > 0)
                at = (at + piece) % toneSecond.size();
        });
        // Fires only while the event loop turns, as it does in the waits below.
        feeder.start(20);
        // Closes the FIFO on every way out, as a failed check returns from the middle of the test.
        struct Close {
            int fd;
            ~Close() { ::close(fd); }
        } closeFifo{fd};
        QTest::qWait(200);

        FfmpegAudioRecorder recorder;
        const QString path = file(QStringLiteral("voice_1.m4a"));
        lvtest::await(recorder.start(AudioRecordSettings::voiceMessage(), path));
        QVERIFY(recorder.isRecording());
        QTest::qWait(1200);
        const std::optional<double> level = recorder.amplitudeDbfs();
        QVERIFY2(level, qPrintable(QStringLiteral("captured %1 ms").arg(recorder.capturedMs())));
        QVERIFY2(*level > -12, qPrintable(QString::number(*level))); // the tone's peak is about -6 dBFS
        // A pause is not in the file.
        lvtest::await(recorder.pause());
        QTest::qWait(600);
        lvtest::await(recorder.resume());
        QTest::qWait(1300);
        // Read before stop(), hence the tolerance when it is compared with the file's duration
        // below.
        const qint64 captured = recorder.capturedMs();
        const std::optional<QString> done = lvtest::await(recorder.stop());
        QCOMPARE(done, std::optional<QString>(path));
        QVERIFY(!recorder.isRecording());
        QVERIFY(!recorder.amplitudeDbfs());

        const Probe p = probe(path);
        QCOMPARE(p.codec, QStringLiteral("aac"));
        QCOMPARE(p.profile, int(FF_PROFILE_AAC_LOW));
        QCOMPARE(p.sampleRate, 44100);
        QCOMPARE(p.channels, 2);
        qInfo("captured %lld ms, file %lld ms, decoded %lld ms, %.1f dBFS RMS", captured, p.durationMs, p.decodedMs,
              p.rmsDbfs);
        // About 2.5 s recorded (the pause left out), and the file says what was captured.
        QVERIFY2(p.durationMs >= 2000 && p.durationMs <= 3300, qPrintable(QString::number(p.durationMs)));
        QVERIFY2(std::abs(p.durationMs - captured) <= 120, qPrintable(QString::number(p.durationMs - captured)));
        // The tone is near -9 dBFS; a recording of silence would be far below this bound.
        QVERIFY2(p.rmsDbfs > -20, qPrintable(QString::number(p.rmsDbfs)));

        // Started again into another file, then cancelled: nothing is left.
        const QString second = file(QStringLiteral("voice_2.m4a"));
        // The same recorder object is used again, so stop() must have left it ready for a new
        // start.
        lvtest::await(recorder.start(AudioRecordSettings::meetingSegment(), second));
        QTest::qWait(300);
        lvtest::await(recorder.cancel());
        QVERIFY(!QFileInfo::exists(second));
        // With no recording under way, stop() gives an empty result, not the path of an earlier
        // file.
        QVERIFY(!lvtest::await(recorder.stop()));
    }

    void aFailedStartLeavesNoFile()
    {
        // A working microphone is required so that the failure can come from the missing folder
        // and not from a missing device.
        if (!m_mic.running())
            QSKIP("pulseaudio is not installed: no virtual microphone");
        FfmpegAudioRecorder recorder;
        const QString path = file(QStringLiteral("missing/dir/voice.m4a"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, lvtest::await(recorder.start(AudioRecordSettings::voiceMessage(), path)));
        QVERIFY(!recorder.isRecording());
        QVERIFY(!QFileInfo::exists(path));
    }

    void playerOpensSeeksAndCompletes()
    {
        if (!m_mic.running())
            QSKIP("pulseaudio is not installed: no audio output");
        const QString path = encode(file(QStringLiteral("play.m4a")), AudioRecordSettings::voiceMessage(), 1500);
        std::unique_ptr<AudioPlayer> player = AudioPlayer::createDefault();
        QCOMPARE(player->processingState(), AudioPlayer::ProcessingState::Idle);
        QVERIFY(!player->durationMs());
        lvtest::await(player->open(path));
        QCOMPARE(player->processingState(), AudioPlayer::ProcessingState::Ready);
        QVERIFY(player->durationMs());
        QVERIFY2(std::abs(*player->durationMs() - 1500) <= 60, qPrintable(QString::number(*player->durationMs())));
        // Seeks before playing. The position is polled because it may take a moment to follow.
        player->seek(1000);
        QTRY_VERIFY(std::abs(player->positionMs() - 1000) <= 60);
        player->play();
        QTRY_VERIFY(player->isPlaying());
        // About 500 ms are left after the seek; the timeout merely bounds the wait.
        QTRY_COMPARE_WITH_TIMEOUT(player->processingState(), AudioPlayer::ProcessingState::Completed, 5000);
        QVERIFY(!player->isPlaying());
        // Played again from the start.
        player->play();
        QTRY_VERIFY(player->isPlaying());
        // Playing after the end leaves Completed at once, without opening the file again.
        QCOMPARE(player->processingState(), AudioPlayer::ProcessingState::Ready);
        player->pause();
        QTRY_VERIFY(!player->isPlaying());
        player->release();
        QCOMPARE(player->processingState(), AudioPlayer::ProcessingState::Idle);
    }

    void playerRefusesWhatIsNotAudio_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html") << QByteArray("<!DOCTYPE html><html><body>502 Bad Gateway</body></html>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("corrupt m4a") << QByteArray("corrupt"); // replaced by a damaged real file below
    }
    void playerRefusesWhatIsNotAudio()
    {
        QFETCH(QByteArray, body);
        const QString path = file(QStringLiteral("bad.m4a"));
        // The row carries a marker, because the damaged file has to be made from a real one.
        if (body == "corrupt") {
            encode(path, AudioRecordSettings::voiceMessage(), 1000);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray data = f.readAll();
            // The header kept, everything after it scrambled.
            for (qsizetype i = 64; i < data.size(); ++i)
                data[i] = char(data[i] ^ 0x5A);
            // Reading moved the position to the end. Written from the start with the same length,
            // the new bytes replace the old ones completely, and the file is closed at the end of
            // the block, before the player opens it.
            f.seek(0);
            f.write(data);
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(body);
        }
        std::unique_ptr<AudioPlayer> player = AudioPlayer::createDefault();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, lvtest::await(player->open(path)));
        // A refused file leaves the player as it was before open(), which is why the play() below
        // has nothing to start.
        QCOMPARE(player->processingState(), AudioPlayer::ProcessingState::Idle);
        QVERIFY(!player->durationMs());
        player->play(); // nothing happens
        QVERIFY(!player->isPlaying());
    }
};

// Creates the application object whose event loop drives the timers, the waits and the awaited
// tasks.
QTEST_MAIN(TestAudio)
#include "tst_audio.moc"
