// The baseline of the start-up benchmark: an empty Qt Quick window with the same style, started
// and measured the same way as the client.

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>

// Finds the line labelled VmRSS: in the process status file. From "VmRSS:   51200 kB", mid(6)
// drops the label, trimming drops the padding, and the part before the next space gives 51200. It
// returns -1 when the file cannot be opened or has no such line.
static qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

int main(int argc, char* argv[])
{
    // Started before the application object, so the time includes Qt's own set-up and the QML
    // load.
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nimport QtQuick.Controls\n"
                    "ApplicationWindow { width: 1100; height: 720; visible: true }\n");
    // If the QML fails to load there is no root object, so this is null.
    auto* w = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!w)
        return 1;
    QObject::connect(
        w, &QQuickWindow::frameSwapped, &app,
        [&] {
            std::printf("[Init] First frame: %lld ms, %lld kB resident, screen empty\n",
                        static_cast<long long>(sinceStart.elapsed()), static_cast<long long>(residentKb()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
    return app.exec();
}
