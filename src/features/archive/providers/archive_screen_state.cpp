/*
 * Turns the notifiers' state into the strings, rows and actions that the two archive screens bind
 * to. Signals from the notifiers are passed on as changed, and for one agent's screen also as
 * selectionChanged, after which views read the getters again. The selected ids live in the items
 * model while the selection mode flag lives here, so the methods that change either emit
 * selectionChanged themselves. Opening and deleting are coroutines that check their objects again
 * after waiting.
 */
#include "features/archive/providers/archive_screen_state.h"

#include "features/archive/services/archive_rules.h"
#include "services/attachment_actions.h"
#include "services/attachment_download_registry.h"
#include "services/download_layout.h"
#include "shared/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cmath>

namespace lv {

// ---- overview ----

ArchiveScreenState::ArchiveScreenState(QObject* parent) : QObject(parent), m_model(new ArchiveOverviewModel(this)) {}

void ArchiveScreenState::attach(ArchiveOverviewNotifier* overview, AgentsNotifier* agents)
{
    // Stops a replaced overview from still triggering changed on this screen.
    if (m_overview)
        disconnect(m_overview, nullptr, this, nullptr);
    m_overview = overview;
    m_model->setSources(overview, agents);
    if (overview)
        connect(overview, &ArchiveOverviewNotifier::stateChanged, this, &ArchiveScreenState::changed);
    emit changed();
}

QAbstractItemModel* ArchiveScreenState::rows() const { return m_model; }

QString ArchiveScreenState::body() const
{
    // No overview yet counts as loading. The order of the tests matters: after a failed reload the
    // store can still hold old rows, and the error must win over the list.
    if (!m_overview || m_overview->isLoading())
        return QStringLiteral("loading");
    if (!m_overview->errorText().isEmpty())
        return QStringLiteral("error");
    return m_overview->count() == 0 ? QStringLiteral("empty") : QStringLiteral("list");
}

QString ArchiveScreenState::errorText() const
{
    // The prefix is returned even when there is no error, so body() is what tells whether to show
    // this text.
    return m_overview ? QStringLiteral("档案加载失败: ") + m_overview->errorText() : QString();
}

void ArchiveScreenState::load()
{
    if (m_overview)
        m_overview->load();
}

QString ArchiveScreenState::agentArchiveLocation(const QString& agentId, const QString& agentName)
{
    // Encoding each part keeps its characters from being read as route syntax: the name "A&B"
    // becomes "A%26B" and does not start a second query parameter.
    auto enc = [](const QString& s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); };
    return QStringLiteral("/archive/%1?name=%2").arg(enc(agentId), enc(agentName));
}

// ---- one agent ----

AgentArchiveScreenState::AgentArchiveScreenState(QObject* parent)
    : QObject(parent), m_model(new ArchiveItemsModel(this))
{
}

AgentArchiveScreenState::~AgentArchiveScreenState() = default;

void AgentArchiveScreenState::attach(const QString& agentId, AgentArchiveScreenDependencies deps)
{
    m_agentId = agentId;
    m_deps = std::move(deps);
    m_archive = m_deps.archive;
    m_model->setNotifier(m_archive);
    m_model->setOrigin(m_deps.origin);
    if (m_archive) {
        // Selection texts depend on the rows shown as well as on the selected ids, so new rows or
        // filters must refresh both groups of properties.
        connect(m_archive, &AgentArchiveNotifier::stateChanged, this, [this] {
            emit changed();
            emit selectionChanged();
        });
        connect(m_archive, &AgentArchiveNotifier::filtersChanged, this, [this] {
            emit changed();
            emit selectionChanged();
        });
    }
    emit attached();
    emit changed();
}

void AgentArchiveScreenState::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit attached();
    // emptyText() contains the name and is announced by changed, not by attached.
    emit changed();
}

QAbstractItemModel* AgentArchiveScreenState::rows() const { return m_model; }
AttachmentActions* AgentArchiveScreenState::actions() const { return m_deps.actions; }

QString AgentArchiveScreenState::body() const
{
    if (!m_archive || m_archive->isLoading())
        return QStringLiteral("loading");
    if (!m_archive->errorText().isEmpty())
        return QStringLiteral("error");
    return m_archive->count() == 0 ? QStringLiteral("empty") : QStringLiteral("list");
}

QString AgentArchiveScreenState::errorText() const
{
    return m_archive ? QStringLiteral("档案加载失败: ") + m_archive->errorText() : QString();
}

QString AgentArchiveScreenState::emptyText() const
{
    if (!m_archive)
        return {};
    return archiveEmptyText(m_archive->nameFilter(), m_archive->direction(), m_name);
}

int AgentArchiveScreenState::direction() const { return m_archive ? int(m_archive->direction()) : 0; }
int AgentArchiveScreenState::sortMode() const { return m_archive ? int(m_archive->sortMode()) : 0; }

int AgentArchiveScreenState::selectedShown() const
{
    if (!m_archive)
        return 0;
    int n = 0;
    // Walks the shown rows because selected ids may be hidden by a filter. With three ids selected
    // and one of them hidden, this returns 2, while selectionTitle() says 3.
    for (const ArchiveRow& row : m_archive->store().items())
        if (m_model->selected().contains(row.item.message.id))
            ++n;
    return n;
}

QString AgentArchiveScreenState::selectionTitle() const
{
    return QStringLiteral("已选 %1 项").arg(m_model->selected().size());
}

QString AgentArchiveScreenState::selectAllText() const
{
    const int shown = m_archive ? m_archive->count() : 0;
    // Without shown > 0, an empty list with no selection would compare 0 with 0 and offer to
    // deselect. toggleSelectAll() uses the same test, so label and action must be changed
    // together.
    return shown > 0 && int(m_model->selected().size()) == shown ? QStringLiteral("取消全选") : QStringLiteral("全选");
}

QString AgentArchiveScreenState::selectionBarText() const
{
    return QStringLiteral("已选 %1 个档案").arg(selectedShown());
}

// Returns copies in the order shown, leaving out selected ids that are not in the store now.
// Deletion works on this list, so hidden items are not deleted.
QList<ArchiveItem> AgentArchiveScreenState::selectedItems() const
{
    QList<ArchiveItem> out;
    if (!m_archive)
        return out;
    for (const ArchiveRow& row : m_archive->store().items())
        if (m_model->selected().contains(row.item.message.id))
            out.append(row.item);
    return out;
}

void AgentArchiveScreenState::opened()
{
    if (!m_archive)
        return;
    m_archive->setNameFilter(QString());
    m_archive->load();
}

void AgentArchiveScreenState::load()
{
    if (m_archive)
        m_archive->load();
}

void AgentArchiveScreenState::setDirection(int filter)
{
    // The number comes from the view, so it is checked before the cast to the enum. The upper
    // bound names the last enumerator and must follow if one is added after it.
    if (m_archive && filter >= 0 && filter <= int(ArchiveDirectionFilter::received))
        m_archive->setDirection(ArchiveDirectionFilter(filter));
}

void AgentArchiveScreenState::setSortMode(int mode)
{
    // Same range check as in setDirection(), with name as the last mode.
    if (m_archive && mode >= 0 && mode <= int(ArchiveSortMode::name))
        m_archive->setSortMode(ArchiveSortMode(mode));
}

void AgentArchiveScreenState::setNameFilter(const QString& text)
{
    if (m_archive)
        m_archive->setNameFilter(text);
}

void AgentArchiveScreenState::tap(const QString& id)
{
    if (m_selectionMode) {
        // Deselecting the last item does not end the selection mode; leaveSelection() does that.
        m_model->toggle(id);
        emit selectionChanged();
        return;
    }
    openItem(id);
}

void AgentArchiveScreenState::longPress(const QString& id)
{
    // A long press during selection must not replace what is already selected.
    if (m_selectionMode)
        return;
    m_selectionMode = true;
    m_model->setSelected({id});
    emit selectionChanged();
}

void AgentArchiveScreenState::selectOnly(const QString& id)
{
    // Unlike longPress(), this replaces an existing selection even when the mode is already on.
    m_selectionMode = true;
    m_model->setSelected({id});
    emit selectionChanged();
}

void AgentArchiveScreenState::toggleSelectAll()
{
    const int shown = m_archive ? m_archive->count() : 0;
    if (shown > 0 && int(m_model->selected().size()) == shown) {
        m_model->setSelected({});
    } else {
        // The new set replaces the old one, so ids hidden by a filter drop out of the selection.
        QSet<QString> all;
        if (m_archive)
            for (const ArchiveRow& row : m_archive->store().items())
                all.insert(row.item.message.id);
        m_model->setSelected(std::move(all));
    }
    emit selectionChanged();
}

void AgentArchiveScreenState::leaveSelection()
{
    m_selectionMode = false;
    m_model->setSelected({});
    emit selectionChanged();
}

QString AgentArchiveScreenState::confirmText() const
{
    // Counts with the same rule as selectedItems(), so the number asked about matches what
    // deleteSelected() would take from the current rows.
    return QStringLiteral("确定删除选中的 %1 个档案吗？\n\n仅删除本地文件与档案记录，聊天记录不受影响。").arg(selectedShown());
}

// The returned task is dropped, but a QCoro coroutine keeps running without it, which is why the
// coroutine guards itself against the screen's destruction.
void AgentArchiveScreenState::deleteSelected() { _deleteSelected(); }

QCoro::Task<> AgentArchiveScreenState::_deleteSelected()
{
    // Taken before the first wait, so later changes to the selection or filter do not alter what
    // is being deleted.
    const QList<ArchiveItem> items = selectedItems();
    if (items.isEmpty() || !m_archive)
        co_return;
    QPointer<AgentArchiveScreenState> self(this);
    QPointer<AgentArchiveNotifier> archive(m_archive);
    int count = 0;
    try {
        count = co_await archive->deleteItems(items);
    } catch (const std::exception& e) {
        if (self)
            emit self->message(QStringLiteral("删除失败: ") + QString::fromUtf8(e.what()), 4000);
        // The selection and its mode are left as they were, so the user can try again.
        co_return;
    }
    if (!self)
        co_return;
    leaveSelection();
    // The number is the one deleteItems() returned, not the size of the selection.
    emit message(QStringLiteral("已删除 %1 个档案").arg(count), 4000);
}

QStringList AgentArchiveScreenState::sortLabels()
{
    // The position of each label is the value passed to setSortMode(), so the order must match the
    // sort modes 0 to 3.
    return {QStringLiteral("时间倒序（最新优先）"), QStringLiteral("时间正序（最早优先）"),
            QStringLiteral("大小倒序（大文件优先）"), QStringLiteral("文件名排序")};
}

std::optional<ArchiveItem> AgentArchiveScreenState::shownItem(const QString& id) const
{
    if (!m_archive)
        return std::nullopt;
    if (const ArchiveRow* row = m_archive->store().find(id))
        return row->item;
    return std::nullopt;
}

QString AgentArchiveScreenState::resolveTargetDir(const ArchiveItem& item) const
{
    if (!item.downloadDirPath.isEmpty()) {
        // The item's own folder is used only if it can be created; otherwise the download goes to
        // the temporary folder instead of failing.
        if (makeDownloadFolder(item.downloadDirPath))
            return item.downloadDirPath;
        console(QStringLiteral("[AgentArchiveScreen] Agent dir unavailable: cannot create ") + item.downloadDirPath);
    }
    return m_deps.temporaryDir ? m_deps.temporaryDir() : QDir::tempPath();
}

void AgentArchiveScreenState::openItem(const QString& id) { _openItem(id); }

QCoro::Task<> AgentArchiveScreenState::_openItem(QString id)
{
    const auto item = shownItem(id);
    AttachmentActions* actions = m_deps.actions;
    if (!item || !actions)
        co_return;
    // While this item is downloading, the tap only reports progress and returns. A progress of
    // 0.426 is shown as 43%; without a known progress the text has no number.
    if (m_deps.registry) {
        const auto state = m_deps.registry->stateOf(id, 0);
        if (state.status == AttachmentDownloadStatus::Downloading) {
            emit message(state.progress ? QStringLiteral("下载中 %1%，请稍候").arg(std::lround(*state.progress * 100))
                                        : QStringLiteral("下载中，请稍候"),
                         2000);
            co_return;
        }
    }
    QPointer<AgentArchiveScreenState> self(this);
    QPointer<AttachmentActions> guard(actions);
    // An empty path means there is no local copy, and only then is a download requested.
    QString path = ArchiveItemsModel::localPathOf(*item);
    const QString fileName = item->fileName();
    if (path.isEmpty()) {
        AttachmentRef ref;
        ref.messageId = id;
        ref.index = 0;
        ref.fileName = fileName;
        ref.url = item->message.mediaUrl.value_or(QString());
        ref.folder = resolveTargetDir(*item);
        AttachmentActions::EnsureOptions options;
        options.showProgressDialog = true;
        options.failureText = QStringLiteral("文件下载失败，请检查网络后重试");
        const auto got = co_await actions->ensureLocalAttachment(ref, options);
        // After the wait the screen or the actions object may be gone, or there may be no file.
        // The raw actions pointer is used below only because guard was checked here.
        if (!self || !guard || !got)
            co_return;
        path = *got;
    }
    // Images are handed to the viewer through a signal, as a file URL; other files are opened by
    // their plain path.
    if (item->isImage())
        emit actions->imageViewerRequested(QUrl::fromLocalFile(path).toString());
    else
        co_await actions->openLocalFile(path, fileName);
}

} // namespace lv
