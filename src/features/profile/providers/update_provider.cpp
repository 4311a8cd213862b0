/*
 * Drives the update as a small state machine: checking leads to available or idle, downloading to
 * ready, and failures to error, or back to idle for a silent check. The coroutines do the service
 * calls and pass each transition through setState(), which replaces the whole state and signals
 * the views. The text getters derive their wording from that state, so they hold nothing of their
 * own. A download also owns a cancel token, shared with its progress callback and with
 * cancelDownload().
 */
#include "features/profile/providers/update_provider.h"

#include "shared/logger.h"
#include "shared/server_origin.h"

#include <QPointer>

namespace lv {

QString updateStatusName(UpdateStatus status)
{
    switch (status) {
    case UpdateStatus::idle:
        return QStringLiteral("idle");
    case UpdateStatus::checking:
        return QStringLiteral("checking");
    case UpdateStatus::available:
        return QStringLiteral("available");
    case UpdateStatus::downloading:
        return QStringLiteral("downloading");
    case UpdateStatus::ready:
        return QStringLiteral("ready");
    case UpdateStatus::error:
        return QStringLiteral("error");
    }
    return {};
}

UpdateState UpdateState::copyWith(std::optional<UpdateStatus> status_, std::optional<UpdateInfo> updateInfo_,
                                  std::optional<int> downloadProgress_, std::optional<QString> error_,
                                  std::optional<QString> filePath_) const
{
    // An omitted argument means "keep", so the error text of a failed attempt is still there while
    // a retry is downloading. Readers should go by status first.
    UpdateState next = *this;
    if (status_)
        next.status = *status_;
    if (updateInfo_)
        next.updateInfo = std::move(updateInfo_);
    if (downloadProgress_)
        next.downloadProgress = *downloadProgress_;
    if (error_)
        next.error = std::move(error_);
    if (filePath_)
        next.filePath = std::move(filePath_);
    return next;
}

UpdateNotifier::UpdateNotifier(UpdateService* service, ServerOrigin* origin, QObject* parent)
    : QObject(parent), m_service(service), m_origin(origin)
{
}

UpdateNotifier::~UpdateNotifier()
{
    // Asks a running download to stop. Its coroutine then finds its QPointer null and leaves
    // without touching this object.
    if (m_cancelToken)
        m_cancelToken->cancel();
}

void UpdateNotifier::setState(UpdateState next)
{
    // Only a check that finds the update announces it: a cancelled download also returns to
    // available, and must not open the dialog the user has just closed.
    const bool becameAvailable = next.status == UpdateStatus::available && m_state.status == UpdateStatus::checking;
    // The old status had to be compared before this assignment, and the signals follow it so that
    // slots read the new state.
    m_state = std::move(next);
    emit stateChanged();
    if (becameAvailable)
        emit updateAvailable();
}

QCoro::Task<> UpdateNotifier::checkForUpdate(bool silent)
{
    // A running check is not started twice, and a running download is not hidden behind a check.
    if (m_state.status == UpdateStatus::checking || m_state.status == UpdateStatus::downloading)
        co_return;
    // The object may be destroyed while the coroutine is suspended; the pointer then turns null,
    // and members must not be touched after an await without testing it.
    QPointer<UpdateNotifier> self(this);
    setState(m_state.copyWith(UpdateStatus::checking));
    QString failure;
    try {
        const QJsonObject manifest = co_await m_service->fetchManifest(m_origin->url());
        if (!self)
            co_return;
        const UpdateInfo info = UpdateService::checkForUpdate(manifest);
        // The info is stored even when nothing newer was found, so hasInfo() alone does not mean
        // that an update is available.
        setState(m_state.copyWith(info.hasUpdate ? UpdateStatus::available : UpdateStatus::idle, info));
        if (!info.hasUpdate && !silent)
            emit message(QStringLiteral("当前已是最新版本"), 3000);
        co_return;
    } catch (const UpdateError& e) {
        failure = e.text();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The test inside the try block covers only a successful fetch; this one covers a fetch that
    // threw after the object was gone.
    if (!self)
        co_return;
    console(QStringLiteral("Check for update error: %1").arg(failure));
    // A silent check fails without a visible error: the status returns to idle and only the log
    // keeps the reason.
    if (silent)
        setState(m_state.copyWith(UpdateStatus::idle));
    else
        setState(m_state.copyWith(UpdateStatus::error, std::nullopt, std::nullopt,
                                  QStringLiteral("检查更新失败: %1").arg(failure)));
}

QCoro::Task<> UpdateNotifier::downloadUpdate()
{
    if (!m_state.updateInfo || m_state.status == UpdateStatus::downloading)
        co_return;
    QPointer<UpdateNotifier> self(this);
    auto token = std::make_shared<CancelToken>();
    m_cancelToken = token;
    // Progress goes back to 0, so a retry does not start with the percentage of the last attempt.
    setState(m_state.copyWith(UpdateStatus::downloading, std::nullopt, 0));
    // Copied out of m_state, which each progress report replaces while the download runs.
    const QString url = m_state.updateInfo->downloadUrl;
    // Holds the token of this very download, so a report arriving after cancellation is dropped.
    auto onProgress = [self, token](int percent) {
        if (self && !token->isCancelled())
            self->setState(self->m_state.copyWith(std::nullopt, std::nullopt, percent));
    };
    // An optional rather than a plain string, so that a failure with an empty text still counts as
    // one.
    std::optional<QString> failure;
    bool cancelled = false;
    QString path;
    try {
        path = co_await m_service->downloadPackage(m_origin->url(), url, onProgress, token);
    } catch (const UpdateCancelled&) {
        cancelled = true;
    } catch (const UpdateError& e) {
        failure = e.text();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // After cancelDownload() the member is already empty; the comparison clears only the token
    // this call installed.
    if (self->m_cancelToken == token)
        self->m_cancelToken.reset();
    if (cancelled)
        setState(m_state.copyWith(UpdateStatus::available));
    else if (failure)
        setState(m_state.copyWith(UpdateStatus::error, std::nullopt, std::nullopt, QStringLiteral("下载失败: %1").arg(*failure)));
    else
        setState(m_state.copyWith(UpdateStatus::ready, std::nullopt, std::nullopt, std::nullopt, path));
}

void UpdateNotifier::cancelDownload()
{
    if (!m_cancelToken)
        return;
    // The member is emptied before cancel() runs, so a second call returns early. The status stays
    // at downloading until the coroutine ends and sets it back to available.
    auto token = std::move(m_cancelToken);
    m_cancelToken.reset();
    token->cancel();
}

QCoro::Task<> UpdateNotifier::installUpdate()
{
    if (!m_state.filePath)
        co_return;
    QPointer<UpdateNotifier> self(this);
    QString failure;
    try {
        co_await m_service->installPackage(*m_state.filePath);
        // Success leaves the status at ready, so the install button can be used again.
        co_return;
    } catch (const UpdateError& e) {
        failure = e.text();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Ending in error means that the next act() downloads the package again instead of repeating
    // the install.
    if (self)
        setState(m_state.copyWith(UpdateStatus::error, std::nullopt, std::nullopt, QStringLiteral("安装失败: %1").arg(failure)));
}

void UpdateNotifier::act()
{
    switch (m_state.status) {
    case UpdateStatus::available:
    case UpdateStatus::error:
        downloadUpdate();
        break;
    case UpdateStatus::ready:
        installUpdate();
        break;
    default:
        break;
    }
}

bool UpdateNotifier::dismiss()
{
    if (m_state.status == UpdateStatus::downloading)
        cancelDownload();
    // A mandatory update keeps the dialog open even when its running download has just been
    // cancelled.
    return !forceUpdate();
}

QString UpdateNotifier::versionLine() const { return QStringLiteral("最新版本: v%1").arg(latestVersion()); }

QString UpdateNotifier::progressText() const
{
    // The last percent sign has no digit after it, so arg() leaves it in place: 40 gives "下载中...
    // 40%".
    return QStringLiteral("下载中... %1%").arg(m_state.downloadProgress);
}

QString UpdateNotifier::checkRowSubtitle() const
{
    switch (m_state.status) {
    case UpdateStatus::checking:
        return QStringLiteral("检查中...");
    case UpdateStatus::available:
        return QStringLiteral("发现新版本 v%1").arg(latestVersion());
    case UpdateStatus::error:
        return QStringLiteral("检查失败，点击重试");
    default:
        return QStringLiteral("点击检查新版本");
    }
}

QString UpdateNotifier::dismissText() const
{
    switch (m_state.status) {
    // An empty text means no dismissal is offered. A mandatory update loses the button here and in
    // error, but a running download can still be cancelled.
    case UpdateStatus::available:
        return forceUpdate() ? QString() : QStringLiteral("稍后");
    case UpdateStatus::downloading:
        return QStringLiteral("取消");
    case UpdateStatus::error:
        return forceUpdate() ? QString() : QStringLiteral("取消");
    default:
        return {};
    }
}

QString UpdateNotifier::actionText() const
{
    switch (m_state.status) {
    case UpdateStatus::available:
        return QStringLiteral("立即更新");
    case UpdateStatus::ready:
        return QStringLiteral("立即安装");
    case UpdateStatus::error:
        return QStringLiteral("重试");
    default:
        return {};
    }
}

} // namespace lv
