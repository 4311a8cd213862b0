#pragma once
// SearchResultsModel: the rows of the search screen, newest match first: the agent, the time,
// whether the user wrote it, and a one-line excerpt with the matched words highlighted (rich
// text). A new query replaces the rows at once.

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace lv {

struct SearchResultRow {
    QString agentId;
    QString agentName;
    QString avatarBase64;
    QString messageId;
    QString timeText;
    QString excerpt; // rich text
    bool fromUser = false;
};

class SearchResultsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        AgentIdRole = Qt::UserRole + 1,
        AgentNameRole,
        AvatarRole,
        MessageIdRole,
        TimeTextRole,
        ExcerptRole,
        FromUserRole,
    };

    explicit SearchResultsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const SearchResultRow* rowAt(int row) const;
    void setRows(QList<SearchResultRow> rows);

signals:
    void countChanged();

private:
    QList<SearchResultRow> m_rows;
};

} // namespace lv
