#pragma once
// MeetingCreateForm: the state and rules of the create screen. The topic and objective texts,
// the mode, the selected agent ids (in the order of selection) and whether a request is under
// way; create() checks the input, creates the room through the meeting list and asks the view to
// go to the new room (replacing the create screen). Short messages go out through message().

#include "features/meeting/providers/meeting_list_notifier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace lv {



class MeetingCreateForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY changed)
    Q_PROPERTY(QString objective READ objective WRITE setObjective NOTIFY changed)
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(bool creating READ creating NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    Q_PROPERTY(bool showsSelectionWarning READ showsSelectionWarning NOTIFY changed)
public:
    static constexpr int kMinAgents = 2;
    static constexpr int kMessageMs = 4000;
    static constexpr const char* kTopicRequired = "请输入会议主题";
    static constexpr const char* kTooFewAgents = "请至少选择 2 个在线代理";

    explicit MeetingCreateForm(QObject* parent = nullptr);
    void attach(MeetingListNotifier* list) { m_list = list; }

    QString topic() const { return m_topic; }
    void setTopic(const QString& text);
    QString objective() const { return m_objective; }
    void setObjective(const QString& text);
    int mode() const { return m_mode; }
    void setMode(int mode);
    bool creating() const { return m_creating; }
    QStringList selectedIds() const { return m_selected; }
    int selectedCount() const { return int(m_selected.size()); }
    bool canCreate() const { return !m_creating && selectedCount() >= kMinAgents; }
    bool showsSelectionWarning() const { return selectedCount() < kMinAgents; }

    Q_INVOKABLE bool isSelected(const QString& agentId) const { return m_selected.contains(agentId); }
    // Only an online agent's selection can change; an agent selected while online stays selected.
    Q_INVOKABLE void setSelected(const QString& agentId, bool online, bool selected);
    Q_INVOKABLE void toggle(const QString& agentId, bool online) { setSelected(agentId, online, !isSelected(agentId)); }
    // The create button.
    Q_INVOKABLE void create() { handleCreate(); }
    QCoro::Task<> handleCreate();

signals:
    void changed();
    // A short message; error: shown on the error colour.
    void message(const QString& text, int durationMs, bool error);
    // Go to the new room, replacing the create screen.
    void created(const QString& location);

private:
    QPointer<MeetingListNotifier> m_list;
    QString m_topic;
    QString m_objective;
    int m_mode = 0;
    bool m_creating = false;
    QStringList m_selected;
};

} // namespace lv
