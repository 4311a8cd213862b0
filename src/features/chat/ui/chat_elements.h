#pragma once
// The chat screen's C++ elements: the screen's state (created by the screen for its agent), the
// attachment status that a bubble creates per attachment, and the core types the views read.

#include "features/chat/services/attachment_status.h"
#include "features/chat/services/chat_screen_state.h"
#include "features/chat/services/choice_card_state.h"

#include <QQmlParserStatus>
#include <QtQml/qqml.h>

namespace lv {

// The screen's state. Set agentId (and name) in the declaration; the conversation is attached
// when the element is complete.
class ChatScreenStateElement : public lv::ChatScreenState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(ChatScreenState)
    Q_PROPERTY(QString agent READ agent WRITE setAgent NOTIFY agentChanged)
public:
    explicit ChatScreenStateElement(QObject* parent = nullptr) : ChatScreenState(parent) {}
    QString agent() const { return m_agent; }
    void setAgent(const QString& id);
    void classBegin() override {}
    void componentComplete() override;

signals:
    void agentChanged();

private:
    QString m_agent;
    bool m_complete = false;
};

// Follows the download registry of the application container attached to its engine.
class AttachmentStatusElement : public lv::AttachmentStatus, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(AttachmentStatus)
public:
    explicit AttachmentStatusElement(QObject* parent = nullptr) : AttachmentStatus(parent) {}
    void classBegin() override {}
    void componentComplete() override;
};

namespace qml {

struct ChoiceCardStateType {
    Q_GADGET
    QML_FOREIGN(lv::ChoiceCardState)
    QML_NAMED_ELEMENT(ChoiceCardState)
    QML_UNCREATABLE("A choice card's state belongs to its chat screen.")
};

} // namespace qml

} // namespace lv
