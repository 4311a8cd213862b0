/*
 * Exposes a flat list of search results to QML by role name. Rows are replaced only as a whole
 * through setRows(), and data() reads them through the bounds-checked rowAt().
 */
#include "features/search/providers/search_results_model.h"

namespace lv {

SearchResultsModel::SearchResultsModel(QObject* parent) : QAbstractListModel(parent) {}

int SearchResultsModel::rowCount(const QModelIndex& parent) const
{
    // List items have no children, so a valid parent reports zero rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const
{
    const SearchResultRow* r = rowAt(index.row());
    if (!r || !index.isValid())
        return {};
    switch (role) {
    case AgentIdRole:
        return r->agentId;
    case AgentNameRole:
        return r->agentName;
    case AvatarRole:
        return r->avatarBase64;
    case MessageIdRole:
        return r->messageId;
    case TimeTextRole:
        return r->timeText;
    case ExcerptRole:
        return r->excerpt;
    case FromUserRole:
        return r->fromUser;
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchResultsModel::roleNames() const
{
    return {{AgentIdRole, "agentId"},   {AgentNameRole, "agentName"}, {AvatarRole, "avatarBase64"},
            {MessageIdRole, "messageId"}, {TimeTextRole, "timeText"},   {ExcerptRole, "excerpt"},
            {FromUserRole, "fromUser"}};
}

const SearchResultRow* SearchResultsModel::rowAt(int row) const
{
    // The pointer refers into m_rows and must not be kept past the next setRows().
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

void SearchResultsModel::setRows(QList<SearchResultRow> rows)
{
    // Going from empty to empty skips a pointless reset of the view.
    if (rows.isEmpty() && m_rows.isEmpty())
        return;
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    // Replacing five rows with five others resets the model but leaves the count unannounced.
    if (count() != before)
        emit countChanged();
}

} // namespace lv
