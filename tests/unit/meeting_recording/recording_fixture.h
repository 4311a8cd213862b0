#pragma once
// Shared pieces of the recording suites: a documents folder of its own, a fake audio recorder
// whose level follows the virtual clock, and a WAV writer for segment files with a real duration.

#include "features/meeting_recording/models/recording_session.h"
#include "features/meeting_recording/services/recording_storage.h"
#include "platform/audio_recorder.h"
#include "platform/path_provider.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace rectest {

inline QString s(const char* t)
{
    return QString::fromUtf8(t);
}

// Points the documents folder at a temporary one while alive.
class TempDocuments {
public:
    TempDocuments()
    {
        m_paths.documents = m_dir.path();
        m_paths.temporary = m_dir.path();
        lv::PathProvider::setInstance(&m_paths);
    }
    ~TempDocuments() { lv::PathProvider::setInstance(nullptr); }
    QString base() const { return m_dir.path() + s("/lumenvale/recordings"); }

private:
    QTemporaryDir m_dir;
    lv::FixedPathProvider m_paths;
};

// A 16-bit mono PCM WAV of durationMs at 16 kHz (a tone, so it is not silent).
inline void writeWav(const QString& path, qint64 durationMs)
{
    const int rate = 16000;
    const qint64 samples = rate * durationMs / 1000;
    QByteArray data;
    data.resize(samples * 2);
    for (qint64 i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(2 * M_PI * 440 * double(i) / rate)), data.data() + 2 * i);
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
    u32(quint32(36 + data.size()));
    h.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    h.append("data");
    u32(quint32(data.size()));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write wav");
    f.write(h);
    f.write(data);
}

// A session with finished segments of the given durations (and WAV files of those lengths when
// files is true), saved.
inline lv::RecordingSession makeSession(const QString& id, const QList<qint64>& durations, bool files = true,
                                        lv::RecordingSessionStatus status = lv::RecordingSessionStatus::stopped)
{
    lv::RecordingSession session;
    session.id = id;
    session.title = s("会议录音 ") + id;
    session.createdAt = QDateTime::fromMSecsSinceEpoch(id.mid(5).toLongLong());
    session.status = status;
    qint64 offset = 0;
    for (int i = 0; i < durations.size(); ++i) {
        lv::RecordingSegment seg;
        seg.seq = i + 1;
        seg.fileName = lv::RecordingSegment::fileNameFor(seg.seq);
        seg.durationMs = durations[i];
        seg.offsetMs = offset;
        offset += durations[i];
        if (files) {
            const QString path = lv::RecordingStorage::segmentPath(id, seg.fileName);
            writeWav(path, std::max<qint64>(durations[i], 500));
            seg.bytes = QFileInfo(path).size();
        }
        session.segments.append(seg);
    }
    lv::RecordingStorage::saveMeta(session);
    return session;
}

// The audio recorder of the tests: writes a small file on start, appends to it on stop, removes
// it on cancel; its level comes from level() (speech, -20 dBFS, unless a test says otherwise).
class FakeRecorder : public lv::AudioRecorder {
    Q_OBJECT
public:
    std::function<std::optional<double>()> level = [] { return std::optional<double>(-20.0); };
    // Throws from start() for the path it is given, when set (a full disk, a missing device).
    std::function<void(const QString&)> onStart;
    lv::AudioRecordSettings lastSettings;
    QString path;
    bool recording = false;
    bool paused = false;
    int starts = 0, stops = 0, cancels = 0, pauses = 0, resumes = 0, releases = 0;

    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<void> start(lv::AudioRecordSettings settings, QString p) override
    {
        if (onStart)
            onStart(p);
        ++starts;
        lastSettings = settings;
        path = p;
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(1000, 'a'));
        recording = true;
        paused = false;
        co_return;
    }
    QCoro::Task<void> pause() override
    {
        ++pauses;
        paused = true;
        co_return;
    }
    QCoro::Task<void> resume() override
    {
        ++resumes;
        paused = false;
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        ++stops;
        if (!recording)
            co_return std::nullopt;
        recording = false;
        QFile f(path);
        if (f.open(QIODevice::Append))
            f.write(QByteArray(1000, 'b'));
        co_return path;
    }
    QCoro::Task<void> cancel() override
    {
        ++cancels;
        recording = false;
        QFile::remove(path);
        co_return;
    }
    std::optional<double> amplitudeDbfs() const override { return recording && !paused ? level() : std::nullopt; }
    bool isRecording() const override { return recording; }
    void release() override { ++releases; }
};

} // namespace rectest
