#pragma once
// The composer's C++ elements: the session a chat screen opens on its conversation's draft, and
// the core types its views read (the draft itself and the hosted file dialog).

#include "features/chat/services/composer_state.h"
#include "platform/file_picker.h"

#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqml.h>

namespace lv {

// Opens the draft of agentId (kept by the application container for the run) while it exists:
// uploads run while some screen shows the draft. screen is the chat screen's state: a send tells
// it (the busy notice, scrolling to the newest message).
class ComposerSessionElement : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(ComposerSession)
    Q_PROPERTY(QString agentId READ agentId WRITE setAgentId NOTIFY agentIdChanged)
    Q_PROPERTY(QObject* screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(lv::ComposerState* composer READ composer NOTIFY composerChanged)
    Q_PROPERTY(lv::FileDialogHost* dialogHost READ dialogHost NOTIFY composerChanged)
public:
    explicit ComposerSessionElement(QObject* parent = nullptr);
    ~ComposerSessionElement() override;

    QString agentId() const { return m_agentId; }
    void setAgentId(const QString& id);
    QObject* screen() const { return m_screen; }
    void setScreen(QObject* screen);
    ComposerState* composer() const { return m_composer; }
    FileDialogHost* dialogHost() const { return m_dialogHost; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void agentIdChanged();
    void screenChanged();
    void composerChanged();

private:
    QString m_agentId;
    QPointer<QObject> m_screen;
    QPointer<ComposerState> m_composer;
    QPointer<FileDialogHost> m_dialogHost;
    bool m_complete = false;
};

namespace qml {

struct ComposerStateType {
    Q_GADGET
    QML_FOREIGN(lv::ComposerState)
    QML_NAMED_ELEMENT(ComposerState)
    QML_UNCREATABLE("A composer belongs to its conversation.")
};

struct FileDialogHostType {
    Q_GADGET
    QML_FOREIGN(lv::FileDialogHost)
    QML_NAMED_ELEMENT(FileDialogHost)
    QML_UNCREATABLE("The file dialog host belongs to the application.")
};

} // namespace qml

} // namespace lv
