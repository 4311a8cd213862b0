#pragma once
// The archive screens' C++ elements: each screen creates its state, which takes its holders from
// the application container when the element is complete.

#include "features/archive/providers/archive_screen_state.h"

#include <QQmlParserStatus>
#include <QtQml/qqml.h>

namespace lv {

class ArchiveScreenStateElement : public lv::ArchiveScreenState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(ArchiveScreenState)
public:
    explicit ArchiveScreenStateElement(QObject* parent = nullptr) : ArchiveScreenState(parent) {}
    void classBegin() override {}
    void componentComplete() override;
};

// Set agent (and name) in the declaration; the agent's archive is attached when complete.
class AgentArchiveScreenStateElement : public lv::AgentArchiveScreenState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(AgentArchiveScreenState)
    Q_PROPERTY(QString agent READ agent WRITE setAgent NOTIFY agentChanged)
public:
    explicit AgentArchiveScreenStateElement(QObject* parent = nullptr) : AgentArchiveScreenState(parent) {}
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

} // namespace lv
