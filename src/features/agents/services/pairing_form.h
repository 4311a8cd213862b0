#pragma once
// The pairing dialog's state: the six code boxes, the submission of a complete code, the two
// error texts, and the success view that closes the dialog 1.5 seconds later with the paired
// agent. Opened from the agent list (no agent id: a new agent, and the list reloads when the
// pairing returns one) or from an agent's detail page (its id: the agent is paired again).

#include "features/agents/services/pairing_code_entry.h"
#include "models/agent.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>

namespace lv {

class AgentsNotifier;
class ApiService;

class PairingForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString agentId READ agentId WRITE setAgentId NOTIFY agentIdChanged)
    Q_PROPERTY(QStringList digits READ digits NOTIFY digitsChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY stateChanged)
    Q_PROPERTY(bool paired READ paired NOTIFY stateChanged)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    static constexpr int kCloseAfterMs = 1500;

    // api and agents are not owned and must outlive the form.
    PairingForm(ApiService* api, AgentsNotifier* agents, QObject* parent = nullptr);
    // A form whose dependencies are attached right after creation (a view's element).
    explicit PairingForm(QObject* parent = nullptr) : QObject(parent) {}
    void attach(ApiService* api, AgentsNotifier* agents);

    // Empty: a new agent (from the list).
    QString agentId() const { return m_agentId; }
    void setAgentId(const QString& id);

    QStringList digits() const { return m_entry.digits(); }
    bool submitting() const { return m_submitting; }
    bool paired() const { return m_paired; }
    // "取消" is there and usable: not while submitting, not after success.
    bool canCancel() const { return !m_submitting && !m_paired; }
    QString errorText() const { return m_error; }
    // What the dialog returns once it asks to be closed after a pairing: the paired agent, or
    // none when the response had no agent record.
    const std::optional<AgentModel>& result() const { return m_result; }

    // The dialog opens: empty boxes, no error, the focus in the first box.
    Q_INVOKABLE void start();
    // The user changed box index to text (typed or pasted). Clears the error, moves the focus and
    // submits once all six boxes hold a digit.
    Q_INVOKABLE void edit(int index, const QString& text);
    // Backspace in box index; true when the form took the key (the box must not handle it).
    Q_INVOKABLE bool backspace(int index);
    // Sends the code unless a submission runs or the code is not six digits.
    Q_INVOKABLE void submit();

    // The error texts of a failed pairing.
    static QString errorTextFor(const std::exception& failure);

signals:
    void agentIdChanged();
    // Always after an edit, so that a box that was given something other than a digit shows
    // what it holds again.
    void digitsChanged();
    void stateChanged();
    void focusRequested(int index);
    // The success view has been shown long enough: close the dialog (result() holds the agent).
    void closeRequested();

private:
    void finishPairing(std::optional<AgentModel> agent);

    ApiService* m_api = nullptr;
    QPointer<AgentsNotifier> m_agents;
    QString m_agentId;
    PairingCodeEntry m_entry;
    bool m_submitting = false;
    bool m_paired = false;
    QString m_error;
    std::optional<AgentModel> m_result;
    quint64 m_session = 0; // start() begins a new one; answers of an older one are dropped
};

} // namespace lv
