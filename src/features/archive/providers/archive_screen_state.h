#pragma once
// The states of the two archive screens. ArchiveScreenState: the overview (one row per agent).
// AgentArchiveScreenState: one agent's archive, with the selection mode, the texts of the title bar
// and the bottom bar, opening an item and deleting the selection. Both decide everything the
// screens show; the views only lay it out.

#include "features/archive/providers/archive_models.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class QAbstractItemModel;

namespace lv {

class AgentArchiveNotifier;
class ArchiveOverviewNotifier;
class AgentsNotifier;
class AttachmentActions;
class AttachmentDownloadRegistry;

class ArchiveScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
    // "loading", "error", "empty" or "list".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    explicit ArchiveScreenState(QObject* parent = nullptr);
    void attach(ArchiveOverviewNotifier* overview, AgentsNotifier* agents);

    QAbstractItemModel* rows() const;
    QString body() const;
    QString errorText() const;
    Q_INVOKABLE void load();
    // The route of an agent's archive.
    Q_INVOKABLE static QString agentArchiveLocation(const QString& agentId, const QString& agentName);

signals:
    void changed();

private:
    QPointer<ArchiveOverviewNotifier> m_overview;
    ArchiveOverviewModel* m_model;
};

struct AgentArchiveScreenDependencies {
    AgentArchiveNotifier* archive = nullptr;
    AttachmentActions* actions = nullptr;
    AttachmentDownloadRegistry* registry = nullptr;
    std::function<QString()> origin;
    std::function<QString()> temporaryDir;
};

class AgentArchiveScreenState : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("services/attachment_actions.h")
    Q_PROPERTY(QString agentId READ agentId NOTIFY attached)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY attached)
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
    Q_PROPERTY(lv::AttachmentActions* actions READ actions NOTIFY attached)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // 0 all, 1 sent, 2 received; 0 newest, 1 oldest, 2 largest, 3 name.
    Q_PROPERTY(int direction READ direction NOTIFY changed)
    Q_PROPERTY(int sortMode READ sortMode NOTIFY changed)
    Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionTitle READ selectionTitle NOTIFY selectionChanged)
    Q_PROPERTY(QString selectAllText READ selectAllText NOTIFY selectionChanged)
    // Items shown whose id is selected.
    Q_PROPERTY(int selectedShown READ selectedShown NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionBarText READ selectionBarText NOTIFY selectionChanged)
public:
    explicit AgentArchiveScreenState(QObject* parent = nullptr);
    ~AgentArchiveScreenState() override;
    void attach(const QString& agentId, AgentArchiveScreenDependencies deps);

    QString agentId() const { return m_agentId; }
    QString name() const { return m_name; }
    void setName(const QString& name);
    QAbstractItemModel* rows() const;
    AttachmentActions* actions() const;
    QString body() const;
    QString errorText() const;
    QString emptyText() const;
    int direction() const;
    int sortMode() const;
    bool selectionMode() const { return m_selectionMode; }
    QString selectionTitle() const;
    QString selectAllText() const;
    int selectedShown() const;
    QString selectionBarText() const;
    QList<ArchiveItem> selectedItems() const;

    // After the first frame: no name filter, then load.
    Q_INVOKABLE void opened();
    Q_INVOKABLE void load();
    Q_INVOKABLE void setDirection(int filter);
    Q_INVOKABLE void setSortMode(int mode);
    Q_INVOKABLE void setNameFilter(const QString& text);
    Q_INVOKABLE void tap(const QString& id);
    Q_INVOKABLE void longPress(const QString& id);
    // The item's context menu "删除": the selection becomes this one item, ready for the
    // confirmation (which then deletes exactly it).
    Q_INVOKABLE void selectOnly(const QString& id);
    Q_INVOKABLE void toggleSelectAll();
    Q_INVOKABLE void leaveSelection();
    // The confirmation's text for the items to delete now.
    Q_INVOKABLE QString confirmText() const;
    // Deletes the selected items shown (after the confirmation).
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void openItem(const QString& id);
    // Sort menu labels in order.
    Q_INVOKABLE static QStringList sortLabels();

    // The coroutine behind openItem (tests await it).
    QCoro::Task<> _openItem(QString id);
    QCoro::Task<> _deleteSelected();

signals:
    void attached();
    void changed();
    void selectionChanged();
    void message(const QString& text, int durationMs);

private:
    QString resolveTargetDir(const ArchiveItem& item) const;
    std::optional<ArchiveItem> shownItem(const QString& id) const;

    QString m_agentId;
    QString m_name;
    AgentArchiveScreenDependencies m_deps;
    QPointer<AgentArchiveNotifier> m_archive;
    ArchiveItemsModel* m_model;
    bool m_selectionMode = false;
};

} // namespace lv
