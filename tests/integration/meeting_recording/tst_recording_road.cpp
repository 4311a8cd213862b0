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
#include "support/virtual_microphone.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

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

} // namespace

class TstRecordingRoad : public QObject {
    Q_OBJECT

    QTemporaryDir m_docs;
    FixedPathProvider m_paths;
    lvtest::VirtualMicrophone m_mic;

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
        QVERIFY(m_docs.isValid());
        m_paths.documents = m_docs.path();
        m_paths.temporary = m_docs.path();
        PathProvider::setInstance(&m_paths);
        m_mic.start();
    }

    void cleanupTestCase()
    {
        PathProvider::setInstance(nullptr);
        m_mic.stop();
    }

    // The real recorder with segments of at most 3 s (cut at 2 s when the room is silent; the tone
    // never is), fed a tone in real time: every segment is a playable file of its own, and together
    // they hold the whole recorded time. The capture runs on across the segment changes, so none
    // loses the input's start-up time (1.3 to 2 s with a device stopped and started again).
    void realRecordingWithShortSegments()
    {
        if (!m_mic.running())
            QSKIP("pulseaudio is not installed (scripts/setup.sh installs it): no virtual microphone");
        // A tone into the virtual microphone, as much as the wall clock says every 20 ms; what the
        // pipe does not take is dropped, as a microphone's sound is when nobody listens.
        const int fd = ::open(QFile::encodeName(m_mic.fifoPath()).constData(), O_WRONLY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        struct Close {
            int fd;
            ~Close() { ::close(fd); }
        } closeFifo{fd};
        const QByteArray toneSecond = tone(44100, 2, 1000);
        constexpr qint64 kFrameBytes = 4;
        QElapsedTimer fed;
        fed.start();
        qint64 written = 0;
        QTimer feeder;
        connect(&feeder, &QTimer::timeout, this, [&] {
            const qint64 due = fed.elapsed() * 44100 / 1000 * kFrameBytes;
            while (written < due) {
                const qint64 at = written % toneSecond.size();
                const qint64 n = std::min<qint64>(due - written, toneSecond.size() - at);
                const ssize_t w = ::write(fd, toneSecond.constData() + at, size_t(n));
                if (w <= 0)
                    break;
                written += w;
            }
            written = due - due % kFrameBytes;
        });
        feeder.start(20);
        QTest::qWait(300);

        // The sound server tells every record stream that opens on it: a real microphone needs
        // 1.3 to 2 s after each opening before sound arrives, so the recording opens it once.
        QProcess events;
        events.start(QStandardPaths::findExecutable(s("pactl")), {s("subscribe")});
        QVERIFY2(events.waitForStarted(), "pactl (pulseaudio-utils) is needed");
        QTest::qWait(200);

        MeetingRecorder::Limits limits;
        limits.rotationSeconds = 2;
        limits.segmentMaxSeconds = 3;
        MeetingRecorder recorder([] { return std::unique_ptr<AudioRecorder>(new FfmpegAudioRecorder); },
                                 Clock::instance(), nullptr, limits);
        lvtest::await(recorder.startNewSession());
        QTRY_VERIFY_WITH_TIMEOUT(recorder.segmentCount() == 4 && recorder.currentSegmentMs() >= 1500, 30000);
        lvtest::await(recorder.stop());
        feeder.stop();
        QTest::qWait(200);
        events.kill();
        events.waitForFinished();
        const int streamsOpened = int(events.readAllStandardOutput().count("'new' on source-output"));
        QCOMPARE(streamsOpened, 1);

        const RecordingSession disk = *RecordingStorage::loadMeta(recorder.sessionId());
        QCOMPARE(disk.status, RecordingSessionStatus::stopped);
        QVERIFY2(disk.segments.size() == 4, qPrintable(QString::number(disk.segments.size())));
        qint64 offset = 0, decodedTotal = 0;
        for (const RecordingSegment& seg : disk.segments) {
            const QString path = RecordingStorage::segmentPath(disk.id, seg.fileName);
            const qint64 decoded = probeAudioFile(path);
            const std::optional<qint64> container = readAudioDurationMs(path);
            QVERIFY(container);
            qInfo("segment %s: recorded %lld ms, file %lld ms (decoded %lld ms), %lld bytes", qPrintable(seg.fileName),
                  seg.durationMs, *container, decoded, seg.bytes);
            QVERIFY2(*container > 0 && decoded > 0, qPrintable(seg.fileName));
            QCOMPARE(seg.bytes, QFileInfo(path).size());
            QCOMPARE(seg.offsetMs, offset);
            offset += seg.durationMs;
            decodedTotal += *container;
            // Every change after the first segment is in the middle of the tone: a file that
            // lost its first second would show it here.
            if (seg.seq > 1)
                QVERIFY2(*container >= seg.durationMs - 400, qPrintable(seg.fileName));
        }
        // Cut at the first one-second tick with 3 s or more in the segment. A segment stores the
        // length of the audio in its file, which starts when the device has started (a few
        // milliseconds to a tenth of a second after the tick).
        for (int i = 0; i < 3; ++i)
            QVERIFY2(disk.segments[i].durationMs >= 2850 && disk.segments[i].durationMs < 4100,
                     qPrintable(QString::number(disk.segments[i].durationMs)));
        // Together the files hold the recorded time (give or take what the input held when the
        // recording started).
        qInfo("recorded %lld ms, in the files %lld ms", offset, decodedTotal);
        QVERIFY2(std::abs(decodedTotal - offset) <= 600,
                 qPrintable(QStringLiteral("%1 of %2 ms").arg(decodedTotal).arg(offset)));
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
