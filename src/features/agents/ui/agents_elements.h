#pragma once
// The agent screens' own holders as QML elements: each takes what it needs from the application
// container when the engine creates it, and goes with its screen.

#include "features/agents/providers/agent_list_model.h"
#include "features/agents/services/agent_detail_form.h"
#include "features/agents/services/pairing_form.h"

#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace lv {

// The agent list's rows and state, following the agents holder and the shown shell's
// conversation list.
class AgentListModelElement : public lv::AgentListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(AgentListModel)
public:
    explicit AgentListModelElement(QObject* parent = nullptr) : AgentListModel(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

class AgentDetailFormElement : public lv::AgentDetailForm, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(AgentDetailForm)
public:
    explicit AgentDetailFormElement(QObject* parent = nullptr) : AgentDetailForm(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

class PairingFormElement : public lv::PairingForm, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(PairingForm)
public:
    explicit PairingFormElement(QObject* parent = nullptr) : PairingForm(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

} // namespace lv
