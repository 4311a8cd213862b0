/*
 * Two flat list models show stores that belong to notifiers, reading each row from the store when
 * a view asks instead of keeping a copy. Both register as observers of their store, and the
 * notifier pointer together with m_observing decides whether there are rows at all. Swapping or
 * losing a store happens inside a model reset. What the store does not hold, the avatars in one
 * model and the selection in the other, lives in the model itself, and its changes go out as
 * dataChanged for a single role.
 */
#include "features/archive/providers/archive_models.h"

#include "features/agents/providers/agents_provider.h"
#include "features/archive/services/archive_rules.h"
#include "services/attachment_actions.h"

#include <QFileInfo>
#include <QUrl>

namespace lv {

// ---- overview ----

ArchiveOverviewModel::ArchiveOverviewModel(QObject* parent) : StoreListModel(parent) {}

ArchiveOverviewModel::~ArchiveOverviewModel()
{
    // storeDestroyed() clears m_observing, so a store that has already announced its end is not
    // asked to remove this observer.
    if (m_overview && m_observing)
        m_overview->store().removeObserver(this);
}

void ArchiveOverviewModel::setSources(ArchiveOverviewNotifier* overview, AgentsNotifier* agents)
{
    // Old and new store may have different rows, so the whole swap sits inside one reset. The old
    // store must drop this observer before m_overview is overwritten, since afterwards it can no
    // longer be reached from here.
    beginResetModel();
    if (m_overview && m_observing)
        m_overview->store().removeObserver(this);
    m_overview = overview;
    m_observing = overview != nullptr;
    if (overview)
        overview->store().addObserver(this);
    // Without this, setting the same agents again would connect twice and run readAvatars() twice
    // for each stateChanged.
    if (m_agents)
        disconnect(m_agents, nullptr, this, nullptr);
    m_agents = agents;
    if (agents)
        connect(agents, &AgentsNotifier::stateChanged, this, &ArchiveOverviewModel::readAvatars);
    endResetModel();
    // Runs after endResetModel() so that its dataChanged refers to the rows of the new store.
    readAvatars();
}

void ArchiveOverviewModel::readAvatars()
{
    // Rebuilt from nothing on each call, so an avatar that was removed also disappears. Agents
    // without one get no entry, and data() then returns an empty string for them.
    QHash<QString, QString> avatars;
    if (m_agents)
        if (const QList<AgentModel>* list = m_agents->state().valueOrNull())
            for (const AgentModel& a : *list)
                if (a.avatarBase64 && !a.avatarBase64->isEmpty())
                    avatars.insert(a.id, *a.avatarBase64);
    // stateChanged can fire for reasons other than avatars; an equal map means the rows need no
    // repaint.
    if (avatars == m_avatars)
        return;
    m_avatars = std::move(avatars);
    // With no rows the range would be 0 to -1, which has no valid indexes.
    if (const int rows = rowCount(); rows > 0)
        emit dataChanged(index(0), index(rows - 1), {AvatarRole});
}

void ArchiveOverviewModel::storeDestroyed()
{
    beginResetModel();
    m_observing = false;
    m_overview = nullptr;
    endResetModel();
}

int ArchiveOverviewModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a child level, which a flat list does not have. Callers also use a
    // count of 0 as proof that the store must not be touched.
    return parent.isValid() || !m_overview || !m_observing ? 0 : int(m_overview->store().size());
}

QVariant ArchiveOverviewModel::data(const QModelIndex& index, int role) const
{
    // rowCount() is 0 without a live store, so passing this check also makes the dereference of
    // m_overview below valid.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ArchiveAgentSummary& s = m_overview->store().at(index.row()).summary;
    switch (role) {
    case AgentIdRole:
        return s.agentId;
    case Qt::DisplayRole:
    case NameRole:
        return s.agentName;
    case LineRole:
        return archiveSummaryLine(s);
    case AvatarRole:
        return m_avatars.value(s.agentId);
    default:
        return {};
    }
}

QHash<int, QByteArray> ArchiveOverviewModel::roleNames() const
{
    return {{AgentIdRole, "agentId"}, {NameRole, "name"}, {LineRole, "line"}, {AvatarRole, "avatar"}};
}

// ---- one agent's items ----

ArchiveItemsModel::ArchiveItemsModel(QObject* parent) : StoreListModel(parent) {}

ArchiveItemsModel::~ArchiveItemsModel()
{
    if (m_notifier && m_observing)
        m_notifier->store().removeObserver(this);
}

void ArchiveItemsModel::setNotifier(AgentArchiveNotifier* notifier)
{
    // The selection is left alone here: ids in m_selected survive a change of notifier until
    // setSelected() or toggle() changes them.
    beginResetModel();
    if (m_notifier && m_observing)
        m_notifier->store().removeObserver(this);
    m_notifier = notifier;
    m_observing = notifier != nullptr;
    if (notifier)
        notifier->store().addObserver(this);
    endResetModel();
}

void ArchiveItemsModel::storeDestroyed()
{
    beginResetModel();
    m_observing = false;
    m_notifier = nullptr;
    endResetModel();
}

void ArchiveItemsModel::rowChanged(const QString& id)
{
    if (!m_notifier)
        return;
    // The selection may hold ids that are not in the store at present; these have no row to
    // repaint.
    const qsizetype row = m_notifier->store().indexOf(id);
    if (row >= 0)
        emit dataChanged(index(int(row)), index(int(row)), {SelectedRole});
}

void ArchiveItemsModel::setSelected(QSet<QString> ids)
{
    // The new set is in place before any signal, because views read SelectedRole again in
    // response. Only the difference is signalled: going from {a, b} to {b, c} repaints a and c,
    // but not b.
    const QSet<QString> before = std::exchange(m_selected, std::move(ids));
    for (const QString& id : before)
        if (!m_selected.contains(id))
            rowChanged(id);
    for (const QString& id : std::as_const(m_selected))
        if (!before.contains(id))
            rowChanged(id);
}

void ArchiveItemsModel::toggle(const QString& id)
{
    // remove() returns false when the id was not in the set, which is the case where it has to be
    // added.
    if (!m_selected.remove(id))
        m_selected.insert(id);
    rowChanged(id);
}

QString ArchiveItemsModel::localPathOf(const ArchiveItem& item)
{
    const QString local = item.message.localPath.value_or(QString());
    // isFile() is false for a missing file as well as for a directory, so an outdated path falls
    // through to the download folder.
    if (!local.isEmpty() && QFileInfo(local).isFile())
        return local;
    if (!item.downloadDirPath.isEmpty()) {
        const QString candidate = item.downloadDirPath + u'/' + item.fileName();
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

int ArchiveItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_notifier || !m_observing ? 0 : int(m_notifier->store().size());
}

QVariant ArchiveItemsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ArchiveItem& item = m_notifier->store().at(index.row()).item;
    const MessageModel& m = item.message;
    // A lambda, so that the kind is worked out only for the roles that need it.
    auto kind = [&] { return resolveArchiveFileKind(m.mediaMime.value_or(QString()), item.fileName()); };
    switch (role) {
    case IdRole:
        return m.id;
    case Qt::DisplayRole:
    case FileNameRole:
        return item.fileName();
    case IsImageRole:
        return item.isImage();
    case ImageSourceRole: {
        if (!item.isImage())
            return QString();
        // The disk is checked each time this role is read, so a downloaded file replaces the
        // network address at the next read.
        const QString local = localPathOf(item);
        if (!local.isEmpty())
            return QUrl::fromLocalFile(local).toString();
        // Calling an empty std::function throws, hence the test before asking for the origin.
        return AttachmentActions::joinMediaUrl(m_origin ? m_origin() : QString(), m.mediaUrl.value_or(QString()));
    }
    case KindRole:
        return archiveFileKindName(kind());
    case KindColorRole: {
        const QColor c = fileTypeStyleOf(kind()).color;
        // name() of an invalid QColor would be "#000000", a real black, so an empty string is
        // returned instead.
        return c.isValid() ? c.name() : QString();
    }
    case KindSymbolRole:
        return fileTypeStyleOf(kind()).symbol;
    case KindAssetRole:
        return fileTypeStyleOf(kind()).asset;
    case SizeTextRole:
        return archiveSizeText(m.mediaBytes);
    case TimeTextRole:
        return m.sentAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    case FromUserRole:
        return item.isFromUser();
    case SelectedRole:
        return m_selected.contains(m.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> ArchiveItemsModel::roleNames() const
{
    return {{IdRole, "itemId"},         {FileNameRole, "fileName"},   {IsImageRole, "isImage"},
            {ImageSourceRole, "imageSource"}, {KindRole, "kind"},     {KindColorRole, "kindColor"},
            {KindSymbolRole, "kindSymbol"}, {KindAssetRole, "kindAsset"}, {SizeTextRole, "sizeText"},
            {TimeTextRole, "timeText"},  {FromUserRole, "fromUser"},  {SelectedRole, "selected"}};
}

} // namespace lv
