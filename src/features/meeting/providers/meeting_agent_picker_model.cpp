/*
 * Joins two live sources into rows: the agents state is copied into m_rows, while the selection is
 * asked of the form whenever a row is read and is not stored here. attach() wires both and runs
 * refresh(), which rebuilds the rows on each agents change; a form change only re-announces the
 * selected role. Until a notifier is attached the status is Loading and there are no rows.
 */
#include "features/meeting/providers/meeting_agent_picker_model.h"

#include "features/agents/providers/agents_provider.h"
#include "features/meeting/services/meeting_create_form.h"

#include <QColor>
#include <algorithm>

namespace lv {

MeetingAgentPickerModel::MeetingAgentPickerModel(QObject* parent) : QAbstractListModel(parent) {}

void MeetingAgentPickerModel::attach(AgentsNotifier* agents, MeetingCreateForm* form)
{
    m_agents = agents;
    m_form = form;
    if (agents)
        connect(agents, &AgentsNotifier::stateChanged, this, &MeetingAgentPickerModel::refresh);
    if (form)
        connect(form, &MeetingCreateForm::changed, this, [this] {
            // With no rows the last index would be row -1, so nothing is reported. The form's
            // signal is not used to tell which agent changed, hence the whole range.
            if (!m_rows.isEmpty())
                emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
        });
    refresh();
}

MeetingAgentPickerModel::Status MeetingAgentPickerModel::status() const
{
    // A missing notifier, never attached or already destroyed, counts as loading.
    if (!m_agents || m_agents->state().isLoading())
        return Loading;
    return m_agents->state().hasError() ? Error : List;
}

QString MeetingAgentPickerModel::errorText() const
{
    return status() == Error ? QStringLiteral("加载 Agent 列表失败: %1").arg(m_agents->state().errorText()) : QString();
}

void MeetingAgentPickerModel::refresh()
{
    beginResetModel();
    m_rows = (m_agents && m_agents->state().hasData()) ? m_agents->state().value() : QList<AgentModel>{};
    // Stable, so agents keep their given order within each group: A offline, B online, C offline,
    // D online becomes B, D, A, C.
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const AgentModel& a, const AgentModel& b) { return a.isOnline && !b.isOnline; });
    endResetModel();
    // Sent on every refresh, since errorText shares this signal and can change while the status
    // stays Error.
    emit statusChanged();
}

int MeetingAgentPickerModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MeetingAgentPickerModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AgentModel& a = m_rows.at(index.row());
    switch (role) {
    case AgentIdRole:
        return a.id;
    case Qt::DisplayRole:
    case NameRole:
        return a.name;
    case AvatarRole:
        return a.avatarBase64.value_or(QString());
    case IsOnlineRole:
        return a.isOnline;
    case SelectedRole:
        return m_form && m_form->isSelected(a.id);
    case PresenceTextRole:
        return a.isOnline ? QStringLiteral("在线") : QStringLiteral("离线");
    case PresenceColorRole:
        return a.isOnline ? QColor(0x06, 0xD6, 0xA0) : QColor(0x9C, 0xA3, 0xAF);
    default:
        return {};
    }
}

QHash<int, QByteArray> MeetingAgentPickerModel::roleNames() const
{
    return {{AgentIdRole, "agentId"},       {NameRole, "name"},
            {AvatarRole, "avatarBase64"},   {IsOnlineRole, "isOnline"},
            {SelectedRole, "selected"},     {PresenceTextRole, "presenceText"},
            {PresenceColorRole, "presenceColor"}};
}

} // namespace lv
