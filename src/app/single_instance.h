#pragma once
// SingleInstance: the program runs once per user and profile. The first start listens on a local
// socket named after the user and the profile folder; a later start with the same profile hands
// its command line to the first (which brings its window to the front and follows what it asks
// for, such as a route) and ends.
//
// Claiming is serialised by a lock file beside the socket, so two starts at the same moment never
// both listen. A socket left by a crashed run answers nobody: it is removed and listened on again.
// The socket is for the user alone (0700 folder from XDG_RUNTIME_DIR when there is one, and the
// socket itself owner-only).

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalSocket;

namespace lv {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this process listens: it is the one instance
        Secondary, // another instance took the arguments: this process ends
        Alone,     // neither (no socket could be made, or the running instance does not answer):
                   // this process runs without the guard
    };

    // serverName: serverNameFor() of the profile (a full path, or a name in the temporary folder).
    explicit SingleInstance(QString serverName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket path of a profile: the user's runtime folder (else the temporary folder) and a
    // name made of the user id and a digest of the profile folder.
    static QString serverNameFor(const QString& profileFolder);

    // Hands arguments to a running instance, or becomes the running instance. timeoutMs bounds
    // each step of the exchange with a running instance.
    Role claim(const QStringList& arguments, int timeoutMs = 3000);
    Role role() const { return m_role; }
    QString serverName() const { return m_name; }

    // Largest command line taken from a later start (bytes).
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;

signals:
    // In the primary: a later start's command line (its arguments, program name first).
    void activated(const QStringList& arguments);

private:
    enum class HandOver { Taken, NobodyListens, NoAnswer };
    HandOver handOver(const QStringList& arguments, int timeoutMs);
    void onConnection();

    QString m_name;
    QLocalServer m_server;
    Role m_role = Role::Alone;
};

} // namespace lv
