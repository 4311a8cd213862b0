#pragma once
// A private PulseAudio server for one test process and its children: a null output and a
// microphone that is either a pipe source the test feeds in real time (s16le, 44.1 kHz, stereo),
// or the silent null source scripts/virtual-audio.sh gives the product. (A remapped monitor of a
// null sink fed by paplay looks simpler, but QtMultimedia 6.4's capture stalls after about 0.2 s
// on every other stream from such a source.)

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace lvtest {

class VirtualMicrophone {
public:
    ~VirtualMicrophone() { stop(); }

    enum class Microphone {
        Pipe,   // fed through fifoPath()
        Silent, // as scripts/virtual-audio.sh sets it up
    };

    // Starts the server and points this process at it. False when pulseaudio is not installed or
    // did not come up; output() then says why.
    bool start(Microphone microphone = Microphone::Pipe)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (daemon.isEmpty() || !m_dir.isValid())
            return false;
        QFile script(m_dir.filePath(QStringLiteral("virtual.pa")));
        if (!script.open(QIODevice::WriteOnly))
            return false;
        script.write("load-module module-native-protocol-unix\n"
                     "load-module module-null-sink sink_name=lv_out\n");
        if (microphone == Microphone::Pipe)
            script.write("load-module module-pipe-source source_name=lv_mic file=" + QFile::encodeName(fifoPath())
                         + " format=s16le rate=44100 channels=2\n");
        else
            script.write("load-module module-null-source source_name=lv_mic\n");
        script.write("set-default-sink lv_out\n"
                     "set-default-source lv_mic\n");
        script.close();
        // Its socket in a runtime folder of ours, for this process and its children.
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
        qputenv("PULSE_SERVER", ("unix:" + m_dir.filePath(QStringLiteral("pulse/native"))).toLocal8Bit());
        qputenv("PULSE_COOKIE", m_dir.filePath(QStringLiteral("cookie")).toLocal8Bit());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Gone on its own 20 s after the last client, should this process die first.
        m_process.start(daemon, {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(),
                                 QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=20"),
                                 QStringLiteral("--use-pid-file=no")});
        if (!m_process.waitForStarted())
            return false;
        for (int i = 0; i < 50 && !m_running; ++i) {
            QTest::qWait(100);
            m_running = QFileInfo::exists(m_dir.filePath(QStringLiteral("pulse/native")));
        }
        return m_running;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
        m_running = false;
    }

    bool running() const { return m_running; }
    // The most audio the server holds for any playback stream now ("Buffer Latency"), in ms; -1
    // when there is no playback stream or pactl failed.
    static double playbackBufferedMs()
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        if (!pactl.waitForFinished(5000))
            return -1;
        double most = -1;
        for (const QByteArray& line : pactl.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() > 2 && words[0] == "Buffer" && words[1] == "Latency:")
                most = std::max(most, words[2].toDouble() / 1000.0);
        }
        return most;
    }
    // The pipe the microphone reads (Microphone::Pipe).
    QString fifoPath() const { return m_dir.filePath(QStringLiteral("mic.fifo")); }
    QByteArray output() { return m_process.readAll(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_running = false;
};

} // namespace lvtest
