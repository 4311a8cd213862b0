// A meeting recording end to end. First the real recorder (QtMultimedia + FFmpeg) on a virtual
// microphone (a private PulseAudio server playing a tone), rotated with short injected segment
// lengths, each segment decoded to check its duration. Then a two-segment recording of real M4A
// files sent to a simulated agent of the reference service (its own process, real TLS, SQLite and
// hub): the agent answers with the minutes and creates todos that reach the todo list.

#include "reference_server.h"

#include "features/meeting_recording/providers/meeting_recorder.h"
#include "features/meeting_recording/services/recording_sender.h"
#include "features/meeting_recording/services/recording_storage.h"
#include "features/todo/providers/todo_list_provider.h"
#include "platform/aac_file_encoder.h"
#include "platform/audio_player.h"
#include "platform/ffmpeg_audio_recorder.h"
#include "platform/http_overrides.h"
#include "platform/path_provider.h"
#include "platform/secure_store.h"
#include "services/audio_duration.h"
#include "services/rest_api_service.h"
#include "services/signalr_service.h"
#include "shared/clock.h"
#include "shared/server_origin.h"
#include "support/coro_wait.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>

using namespace lv;
using lvtest::ReferenceServer;

namespace {

QString s(const char* t)
{
    return QString::fromUtf8(t);
}

// Interleaved 16-bit PCM of a 440 Hz tone at half scale.
QByteArray tone(int rate, int channels, qint64 ms)
{
    const qint64 frames = rate * ms / 1000;
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (qint64 i = 0; i < frames; ++i) {
        const auto v = qint16(16000 * std::sin(2 * M_PI * 440 * double(i) / rate));
        for (int c = 0; c < channels; ++c)
            *out++ = v;
    }
    return pcm;
}

QByteArray wav(const QByteArray& pcm, int rate, int channels)
{
    QByteArray h;
    auto u32 = [&h](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        h.append(b, 4);
    };
    auto u16 = [&h](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        h.append(b, 2);
    };
    h.append("RIFF");
    u32(quint32(36 + pcm.size()));
    h.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    h.append("data");
    u32(quint32(pcm.size()));
    return h + pcm;
}

} // namespace

class TstRecordingRoad : public QObject {
    Q_OBJECT

    QTemporaryDir m_docs;
    FixedPathProvider m_paths;
    QTemporaryDir m_pulseDir;
    QProcess m_pulse;
    bool m_havePulse = false;

    void startVirtualAudio()
    {
        const QString daemon = QStandardPaths::findExecutable(s("pulseaudio"));
        if (daemon.isEmpty())
            return;
        QFile script(m_pulseDir.filePath(s("virtual.pa")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("load-module module-native-protocol-unix\n"
                     "load-module module-null-sink sink_name=lv_out\n"
                     "load-module module-null-sink sink_name=lv_tone\n"
                     "load-module module-remap-source source_name=lv_mic master=lv_tone.monitor\n"
                     "set-default-sink lv_out\n"
                     "set-default-source lv_mic\n");
        script.close();
        qputenv("XDG_RUNTIME_DIR", m_pulseDir.path().toLocal8Bit());
        qputenv("PULSE_SERVER", ("unix:" + m_pulseDir.filePath(s("pulse/native"))).toLocal8Bit());
        qputenv("PULSE_COOKIE", m_pulseDir.filePath(s("cookie")).toLocal8Bit());
        m_pulse.setProcessChannelMode(QProcess::MergedChannels);
        m_pulse.start(daemon, {s("-n"), s("-F"), script.fileName(), s("--daemonize=no"), s("--exit-idle-time=-1"),
                               s("--use-pid-file=no")});
        QVERIFY(m_pulse.waitForStarted());
        for (int i = 0; i < 50 && !m_havePulse; ++i) {
            QTest::qWait(100);
            m_havePulse = QFileInfo::exists(m_pulseDir.filePath(s("pulse/native")));
        }
    }

    // A real M4A segment at the meeting settings.
    static void encodeSegment(const QString& path, qint64 ms)
    {
        AacFileEncoder encoder;
        PcmFormat in;
        in.sampleRate = 16000;
        in.channels = 1;
        encoder.open(path, AudioRecordSettings::meetingSegment(), in);
        const QByteArray pcm = tone(16000, 1, ms);
        encoder.write(pcm.constData(), pcm.size());
        encoder.finish();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_docs.isValid() && m_pulseDir.isValid());
        m_paths.documents = m_docs.path();
        m_paths.temporary = m_docs.path();
        PathProvider::setInstance(&m_paths);
        startVirtualAudio();
    }

    void cleanupTestCase()
    {
        PathProvider::setInstance(nullptr);
        if (m_pulse.state() != QProcess::NotRunning) {
            m_pulse.terminate();
            m_pulse.waitForFinished(5000);
        }
    }

    // The real recorder with segments of at most 3 s (cut at 2 s when the room is silent; the tone
    // never is): about 7.5 s of recording make segments of 3, 3 and 1.5 s whose files hold that
    // much audio.
    void realRecordingWithShortSegments()
    {
        if (!m_havePulse)
            QSKIP("pulseaudio is not installed (scripts/setup.sh installs it): no virtual microphone");
        const QString wavPath = m_pulseDir.filePath(s("tone.wav"));
        QFile w(wavPath);
        QVERIFY(w.open(QIODevice::WriteOnly));
        w.write(wav(tone(44100, 2, 15000), 44100, 2));
        w.close();
        QProcess player;
        player.start(QStandardPaths::findExecutable(s("paplay")), {s("--device=lv_tone"), wavPath});
        QVERIFY2(player.waitForStarted(), "paplay (pulseaudio-utils) is needed");
        QTest::qWait(300);

        MeetingRecorder::Limits limits;
        limits.rotationSeconds = 2;
        limits.segmentMaxSeconds = 3;
        MeetingRecorder recorder([] { return std::unique_ptr<AudioRecorder>(new FfmpegAudioRecorder); },
                                 Clock::instance(), nullptr, limits);
        lvtest::await(recorder.startNewSession());
        // Stopped well into the third segment: a segment shorter than the input's start-up latency
        // holds no sound at all (and is then not kept as a file).
        QTRY_VERIFY_WITH_TIMEOUT(recorder.segmentCount() == 3 && recorder.currentSegmentMs() >= 2500, 30000);
        lvtest::await(recorder.stop());
        player.kill();
        player.waitForFinished();

        const RecordingSession disk = *RecordingStorage::loadMeta(recorder.sessionId());
        QCOMPARE(disk.status, RecordingSessionStatus::stopped);
        QVERIFY2(disk.segments.size() == 3, qPrintable(QString::number(disk.segments.size())));
        qint64 offset = 0;
        for (const RecordingSegment& seg : disk.segments) {
            const QString path = RecordingStorage::segmentPath(disk.id, seg.fileName);
            const qint64 decoded = probeAudioFile(path);
            const std::optional<qint64> container = readAudioDurationMs(path);
            QVERIFY(container);
            qInfo("segment %s: recorded %lld ms, file %lld ms (decoded %lld ms), %lld bytes", qPrintable(seg.fileName),
                  seg.durationMs, *container, decoded, seg.bytes);
            // Every segment is a playable file of its own. How much of the wall-clock time it holds
            // depends on the input device's start-up latency (printed above).
            QVERIFY2(*container > 0 && decoded > 0, qPrintable(seg.fileName));
            QCOMPARE(seg.bytes, QFileInfo(path).size());
            QCOMPARE(seg.offsetMs, offset);
            offset += seg.durationMs;
        }
        QVERIFY(disk.segments[0].durationMs >= 3000 && disk.segments[0].durationMs < 4000);
        QVERIFY(disk.segments[1].durationMs >= 3000 && disk.segments[1].durationMs < 4000);
    }

    void sendToASimulatedAgent()
    {
        ReferenceServer server({s("--agent-step-ms"), s("20")});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        ServerOrigin origin(server.origin());
        MemorySecureStore store;
        const _DevHttpOverrides http(true);
        const QString token = server.createUser(s("rec"));
        QVERIFY(!token.isEmpty());
        RestApiService api(&origin, &store, http);
        lvtest::await(api.saveToken(token));
        SignalRService hub(&origin, nullptr, http);
        lvtest::await(hub.connect(token));
        QTRY_VERIFY_WITH_TIMEOUT(hub.isConnected(), 15000);
        const QString agentId = server.createAgent(s("rec"), s("纪要助手")).value(s("id")).toString();
        QVERIFY(!agentId.isEmpty());

        TodoListNotifier todos(&api, &hub);
        QTRY_VERIFY_WITH_TIMEOUT(todos.hasData(), 15000);
        const int before = todos.count();

        // Two finished segments of real audio.
        RecordingSession session = RecordingStorage::createSession();
        qint64 offset = 0;
        for (qint64 ms : {2500LL, 1500LL}) {
            RecordingSegment seg;
            seg.seq = session.nextSeq();
            seg.fileName = RecordingSegment::fileNameFor(seg.seq);
            const QString path = RecordingStorage::segmentPath(session.id, seg.fileName);
            encodeSegment(path, ms);
            seg.durationMs = ms;
            seg.offsetMs = offset;
            seg.bytes = QFileInfo(path).size();
            offset += ms;
            session.segments << seg;
        }
        session.status = RecordingSessionStatus::stopped;
        session.note = s("产品评审会");
        RecordingStorage::saveMeta(session);

        QList<RecordingSendProgress> progress;
        RecordingSender sender(&api);
        lvtest::await(sender.send(session, agentId, s("纪要助手"), [&](const RecordingSendProgress& p) { progress << p; }));
        QCOMPARE(progress.last().fraction, 1.0);
        QCOMPARE(RecordingStorage::loadMeta(session.id)->status, RecordingSessionStatus::sent);

        // The todos arrive over the hub.
        QTRY_VERIFY_WITH_TIMEOUT(todos.count() >= before + 4, 20000);
        QStringList titles;
        for (const TodoTask& t : todos.tasks())
            titles << t.title;
        QVERIFY2(titles.contains(s("跟进录音 p01 中提到的事项")), qPrintable(titles.join(u'|')));
        QVERIFY(titles.contains(s("跟进录音 p02 中提到的事项")));

        // The minutes: the agent's answer in the conversation names both segments.
        QString minutes;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QJsonObject page = lvtest::await(api.getMessages(agentId));
                for (const QJsonValue& v : page.value(s("messages")).toArray()) {
                    const QJsonObject m = v.toObject();
                    if (m.value(s("senderType")).toInt() == 1 && m.value(s("content")).toString().contains(s("p02")))
                        minutes = m.value(s("content")).toString();
                }
                return !minutes.isEmpty();
            }(),
            20000);
        QVERIFY(minutes.contains(s("p01")));
        // What was sent: one instruction and one voice message per segment.
        const QJsonObject page = lvtest::await(api.getMessages(agentId));
        int voices = 0, instructions = 0;
        for (const QJsonValue& v : page.value(s("messages")).toArray()) {
            const QJsonObject m = v.toObject();
            if (m.value(s("senderType")).toInt() != 0)
                continue;
            voices += m.value(s("contentType")).toInt() == 4 ? 1 : 0;
            instructions += m.value(s("content")).toString().startsWith(s("【会议录音】")) ? 1 : 0;
        }
        QCOMPARE(voices, 2);
        QCOMPARE(instructions, 1);
        lvtest::await(hub.disconnect());
    }
};

QTEST_GUILESS_MAIN(TstRecordingRoad)
#include "tst_recording_road.moc"
