#include "app/single_instance.h"

#include "shared/logger.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace lv {

namespace {

const Logger& log()
{
    static const Logger l(QStringLiteral("SingleInstance"));
    return l;
}

// One message each way: the later start sends its arguments (a QDataStream QStringList after
// its length), the running instance answers with one byte once it has taken them.
constexpr char kAck = '1';

QString userTag()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent) : QObject(parent), m_name(std::move(serverName))
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() { m_server.close(); }

QString SingleInstance::serverNameFor(const QString& profileFolder)
{
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(QDir(profileFolder).absolutePath()).toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(16);
    const QString name = QStringLiteral("lumenvale-%1-%2").arg(userTag(), QString::fromLatin1(digest));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime) + u'/' + name;
    return name; // QLocalServer puts it in the temporary folder
}

SingleInstance::Role SingleInstance::claim(const QStringList& arguments, int timeoutMs)
{
    const QString socketPath = m_name.contains(u'/') ? m_name : QDir::tempPath() + u'/' + m_name;
    QLockFile lock(socketPath + QStringLiteral(".lock"));
    // Held only while claiming: stale when its process is gone, never while that process lives.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(timeoutMs * 2)) {
        log().warning(QStringLiteral("Start-up lock %1 not taken (%2): running without the guard")
                          .arg(lock.fileName())
                          .arg(int(lock.error())));
        m_role = Role::Alone;
        return m_role;
    }
    switch (handOver(arguments, timeoutMs)) {
    case HandOver::Taken:
        m_role = Role::Secondary;
        return m_role;
    case HandOver::NoAnswer:
        // Something listens but does not answer (a frozen instance): its socket stays, and this
        // start runs without the guard rather than not at all.
        log().warning(QStringLiteral("The running instance does not answer: running without the guard"));
        m_role = Role::Alone;
        return m_role;
    case HandOver::NobodyListens:
        break;
    }
    // Nobody answers: a socket file left there is a crashed run's.
    QLocalServer::removeServer(m_name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_name)) {
        log().warning(QStringLiteral("Cannot listen on %1: %2").arg(m_name, m_server.errorString()));
        m_role = Role::Alone;
        return m_role;
    }
    log().info(QStringLiteral("Running as the one instance (%1)").arg(m_server.fullServerName()));
    m_role = Role::Primary;
    return m_role;
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList& arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return HandOver::NobodyListens; // none listening (or a stale socket file)
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << arguments;
    }
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << quint32(body.size());
    }
    message += body;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return HandOver::NoAnswer;
    // The answer says the running instance took the arguments.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return HandOver::NoAnswer;
    }
    if (socket.read(1) != QByteArray(1, kAck))
        return HandOver::NoAnswer;
    log().info(QStringLiteral("Handed the command line to the running instance"));
    socket.disconnectFromServer();
    return HandOver::Taken;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* raw = m_server.nextPendingConnection()) {
        QPointer<QLocalSocket> socket(raw);
        connect(raw, &QLocalSocket::disconnected, raw, &QObject::deleteLater);
        // A start that never finishes its message is dropped.
        QTimer::singleShot(5000, raw, [socket] {
            if (socket)
                socket->abort();
        });
        connect(raw, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket)
                return;
            if (socket->bytesAvailable() < 4)
                return;
            quint32 size = 0;
            {
                QDataStream in(socket->peek(4));
                in >> size;
            }
            if (qint64(size) > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < 4 + qint64(size))
                return;
            socket->read(4);
            QStringList arguments;
            {
                QDataStream in(socket->read(size));
                in.setVersion(QDataStream::Qt_6_4);
                in >> arguments;
                if (in.status() != QDataStream::Ok) {
                    socket->abort();
                    return;
                }
            }
            socket->write(QByteArray(1, kAck));
            socket->flush();
            emit activated(arguments);
        });
    }
}

} // namespace lv
