#pragma once
// MeetingAgentPickerModel: the agents of the create screen, online ones first, each row with
// whether it is selected in the create form. Follows the agents holder and the form.

#include "models/agent.h"

#include <QAbstractListModel>
#include <QPointer>

namespace lv {

class AgentsNotifier;
class MeetingCreateForm;

class MeetingAgentPickerModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
public:
    enum Status { Loading, Error, List };
    Q_ENUM(Status)
    enum Role { AgentIdRole = Qt::UserRole + 1, NameRole, AvatarRole, IsOnlineRole, SelectedRole, PresenceTextRole,
                PresenceColorRole };

    explicit MeetingAgentPickerModel(QObject* parent = nullptr);
    void attach(AgentsNotifier* agents, MeetingCreateForm* form);

    Status status() const;
    // "加载 Agent 列表失败: {error}" in the error state.
    QString errorText() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void statusChanged();

private:
    void refresh();

    QPointer<AgentsNotifier> m_agents;
    QPointer<MeetingCreateForm> m_form;
    QList<AgentModel> m_rows;
};

} // namespace lv
