#pragma once
// The voice elements of the chat views: press-to-talk for an agent's composer and the player of
// one voice message. Each is attached to the application container of its engine when complete.

#include "features/chat/services/voice_bubble_state.h"
#include "features/chat/services/voice_input_state.h"

#include <QQmlParserStatus>
#include <QtQml/qqml.h>

namespace lv {

class VoiceInputStateElement : public lv::VoiceInputState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(VoiceInputState)
    Q_PROPERTY(QString agentId READ agentId WRITE setAgentId NOTIFY agentIdChanged)
public:
    explicit VoiceInputStateElement(QObject* parent = nullptr) : VoiceInputState(parent) {}
    QString agentId() const { return m_agentId; }
    void setAgentId(const QString& id);
    void classBegin() override {}
    void componentComplete() override;

signals:
    void agentIdChanged();

private:
    void attachToContainer();
    QString m_agentId;
    bool m_complete = false;
};

class VoiceBubbleStateElement : public lv::VoiceBubbleState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(VoiceBubbleState)
public:
    explicit VoiceBubbleStateElement(QObject* parent = nullptr) : VoiceBubbleState(parent) {}
    void classBegin() override {}
    void componentComplete() override;
};

} // namespace lv
