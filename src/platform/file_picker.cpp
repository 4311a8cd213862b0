/*
 * Turns a dialog shown by a view into an answer that can be awaited. The picker methods build
 * filters and titles and await ask(), which numbers the request, announces it by signal and waits
 * until finished() carries that number. The view's answer, the loss of the current view and a
 * newer request all go through finish(), so the waiting pick is resumed in each case. m_open holds
 * the number of the open request, 0 when there is none.
 */
#include "platform/file_picker.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QStandardPaths>
#include <tuple>

namespace lv {

void FileDialogHost::claim(QObject* view)
{
    if (!view)
        return;
    const bool was = hosted();
    // A view that claims again moves to the end, which makes it current without a second entry.
    m_views.removeAll(view);
    m_views.append(view);
    connect(view, &QObject::destroyed, this, [this, view] { release(view); });
    if (!was)
        emit hostedChanged();
}

void FileDialogHost::release(QObject* view)
{
    // Taken before the removal, since afterwards the view is no longer last in the list.
    const bool wasCurrent = isCurrent(view);
    // A view released by hand is released again when destroyed; the second call finds nothing and
    // stops here.
    if (!m_views.removeAll(view))
        return;
    // The request shown by the view that went cannot be answered any more.
    if (wasCurrent && m_open != 0) {
        emit dialogWithdrawn(m_open);
        finish(m_open, {});
    }
    if (!hosted())
        emit hostedChanged();
}

void FileDialogHost::finish(int requestId, const QList<QUrl>& urls)
{
    // Once request 2 has replaced request 1, a late finish(1) is ignored and 2 stays open.
    if (requestId != m_open)
        return;
    // Cleared before the signal: the resumed caller may ask again at once, and clearing later
    // would wipe the new request's number.
    m_open = 0;
    emit finished(requestId, urls);
}

QCoro::Task<QList<QUrl>> FileDialogHost::ask(Kind kind, QString title, QStringList nameFilters,
                                             QString suggestedName, QUrl folder)
{
    if (!hosted())
        co_return QList<QUrl>{};
    if (!m_unavailable.isEmpty()) {
        emit failed(m_unavailable);
        co_return QList<QUrl>{};
    }
    if (m_open != 0) {
        const int previous = m_open;
        emit dialogWithdrawn(previous);
        finish(previous, {});
    }
    const int id = m_nextId++;
    m_open = id;
    QPointer<FileDialogHost> self(this);
    emit dialogRequested(id, static_cast<int>(kind), title, nameFilters, suggestedName, folder);
    while (self) {
        const std::tuple<int, QList<QUrl>> answer = co_await qCoro(this, &FileDialogHost::finished);
        // finished() wakes every waiting ask(), so an answer with another number means waiting on.
        if (std::get<0>(answer) == id)
            co_return std::get<1>(answer);
    }
    co_return QList<QUrl>{};
}

QStringList FilePicker::imageSuffixes()
{
    return {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
            QStringLiteral("webp"), QStringLiteral("bmp")};
}

namespace {

// Drops URLs that are not local files, so a pick of only remote ones looks like a cancelled one.
QStringList localPaths(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

QStringList imageFilters()
{
    QStringList patterns;
    for (const QString& suffix : FilePicker::imageSuffixes())
        patterns << QStringLiteral("*.") + suffix;
    return {QStringLiteral("Images (%1)").arg(patterns.join(u' '))};
}

QStringList allFilesFilter()
{
    return {QStringLiteral("All files (*)")};
}

} // namespace

DialogFilePicker::DialogFilePicker(FileDialogHost* host, QObject* parent) : FilePicker(parent), m_host(host) {}

QCoro::Task<QStringList> DialogFilePicker::pickImages()
{
    const QStringList filters = imageFilters();
    const QList<QUrl> urls = co_await m_host->ask(FileDialogHost::Kind::OpenFiles, QStringLiteral("选择图片"),
                                                  filters, QString(), QUrl());
    co_return localPaths(urls);
}

QCoro::Task<QStringList> DialogFilePicker::pickFiles()
{
    const QStringList filters = allFilesFilter();
    const QList<QUrl> urls = co_await m_host->ask(FileDialogHost::Kind::OpenFiles, QStringLiteral("选择文件"),
                                                  filters, QString(), QUrl());
    co_return localPaths(urls);
}

QCoro::Task<std::optional<QString>> DialogFilePicker::pickSavePath(QString suggestedName)
{
    const QUrl folder = QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    const QStringList filters = allFilesFilter();
    const QList<QUrl> urls = co_await m_host->ask(FileDialogHost::Kind::SaveFile, QStringLiteral("另存为"),
                                                  filters, suggestedName, folder);
    const QStringList paths = localPaths(urls);
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths.first();
}

} // namespace lv
