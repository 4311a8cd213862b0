#pragma once
// The agent detail page's state and actions: what the page shows for the agent read by its
// detail holder, the API key shown or hidden, copying the id and the key, the edit, delete and
// new-key actions. Short messages, copying and going home are requested through signals and
// hooks; the view shows the dialogs.

#include "models/agent.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace lv {

class AgentDetailNotifier;
class AgentsNotifier;
class ApiService;

class AgentDetailForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString agentId READ agentId WRITE setAgentId NOTIFY agentIdChanged)
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString avatarBase64 READ avatarBase64 NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY changed)
    Q_PROPERTY(QString apiKeyText READ apiKeyText NOTIFY changed)
    Q_PROPERTY(bool hasApiKey READ hasApiKey NOTIFY changed)
    Q_PROPERTY(bool keyShown READ keyShown NOTIFY changed)
    Q_PROPERTY(QString createdText READ createdText NOTIFY changed)
    Q_PROPERTY(QString descriptionText READ descriptionText NOTIFY changed)
    Q_PROPERTY(QString editDescription READ editDescription NOTIFY changed)
public:
    static constexpr int kMessageMs = 4000;

    enum Status { Loading, Error, Missing, Loaded };
    Q_ENUM(Status)

    // api and agents are not owned and must outlive the form.
    AgentDetailForm(ApiService* api, AgentsNotifier* agents, QObject* parent = nullptr);
    // A form whose dependencies are attached right after creation (a view's element).
    explicit AgentDetailForm(QObject* parent = nullptr) : QObject(parent) {}
    ~AgentDetailForm() override;
    void attach(ApiService* api, AgentsNotifier* agents);

    // The agent of the page ("/agent/:id"); setting it starts reading the agent.
    QString agentId() const { return m_agentId; }
    void setAgentId(const QString& id);

    Status status() const;
    // The agent's name; empty while loading; "Agent 详情" on error or when the agent is missing.
    QString title() const;
    // "加载失败: {error}" in the error state.
    QString errorText() const;
    // The fields of the loaded agent (empty otherwise).
    QString name() const;
    QString avatarBase64() const;
    QString statusText() const;
    QColor statusColor() const;
    QString apiKeyText() const;
    bool hasApiKey() const;
    bool keyShown() const { return m_keyShown; }
    QString createdText() const;
    QString descriptionText() const;
    // The edit dialog's description field: the description or empty.
    QString editDescription() const;

    // The eye button.
    Q_INVOKABLE void toggleKey();
    // The copy buttons: "Agent ID 已复制" / "API Key 已复制".
    Q_INVOKABLE void copyId();
    Q_INVOKABLE void copyKey();
    // The edit dialog's "保存": false (the dialog stays open, nothing is sent) when the trimmed
    // name is empty; otherwise the change is sent, the page reads the agent again when it
    // succeeds, and the dialog closes (true).
    Q_INVOKABLE bool saveEdit(const QString& name, const QString& description);
    // The delete confirmation's "删除": home on success, "删除失败" otherwise.
    Q_INVOKABLE void deleteAgent();
    // The new-key confirmation's "重新生成": asks for a new key and reads the agent again; a
    // failure changes nothing.
    Q_INVOKABLE void regenerateKey();

    const AgentDetailNotifier* detail() const { return m_detail; }
    const AgentModel* agent() const;

    // Puts text on the clipboard (set by the view's element; tests record it).
    std::function<void(const QString&)> copyText;

signals:
    void agentIdChanged();
    void changed();
    void message(const QString& text, int durationMs);
    // The agent is gone: back to the main shell.
    void homeRequested();

private:
    void reload();

    ApiService* m_api = nullptr;
    QPointer<AgentsNotifier> m_agents;
    QString m_agentId;
    AgentDetailNotifier* m_detail = nullptr;
    bool m_keyShown = false;
};

} // namespace lv
