#pragma once
// The archive's list models: the overview's rows (one per agent) and one agent's items, each a thin
// StoreListModel over its holder's store. The items model also carries the screen's selection.

#include "features/archive/providers/agent_archive_provider.h"
#include "features/archive/providers/archive_overview_provider.h"
#include "shared/store_list_model.h"

#include <QPointer>
#include <QSet>
#include <functional>

namespace lv {

class AgentsNotifier;

class ArchiveOverviewModel : public StoreListModel {
    Q_OBJECT
public:
    enum Role { AgentIdRole = Qt::UserRole + 1, NameRole, LineRole, AvatarRole };
    Q_ENUM(Role)

    explicit ArchiveOverviewModel(QObject* parent = nullptr);
    ~ArchiveOverviewModel() override;
    void setSources(ArchiveOverviewNotifier* overview, AgentsNotifier* agents);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    void storeDestroyed() override;

private:
    void readAvatars();
    QPointer<ArchiveOverviewNotifier> m_overview;
    QPointer<AgentsNotifier> m_agents;
    QHash<QString, QString> m_avatars;
    bool m_observing = false;
};

class ArchiveItemsModel : public StoreListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        FileNameRole,
        IsImageRole,
        ImageSourceRole,  // the local file's URL, else the network address; empty when none
        KindRole,         // "pdf", "word", ... "unknown"
        KindColorRole,    // "#rrggbb"; empty for unknown (the view uses the primary colour)
        KindSymbolRole,
        KindAssetRole,
        SizeTextRole,
        TimeTextRole,     // sentAt in local time, "yyyy-MM-dd HH:mm"
        FromUserRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    explicit ArchiveItemsModel(QObject* parent = nullptr);
    ~ArchiveItemsModel() override;
    void setNotifier(AgentArchiveNotifier* notifier);
    // The server origin network thumbnails are joined to.
    void setOrigin(std::function<QString()> origin) { m_origin = std::move(origin); }

    const QSet<QString>& selected() const { return m_selected; }
    void setSelected(QSet<QString> ids);
    void toggle(const QString& id);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    void storeDestroyed() override;

    // The local path rule of the screen: localPath, else "{folder}/{file name}", the first that
    // exists as a file.
    static QString localPathOf(const ArchiveItem& item);

private:
    void rowChanged(const QString& id);
    QPointer<AgentArchiveNotifier> m_notifier;
    std::function<QString()> m_origin;
    QSet<QString> m_selected;
    bool m_observing = false;
};

} // namespace lv
