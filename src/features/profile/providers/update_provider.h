#pragma once
// The update state shared by every screen for the life of the application: the silent check at
// start-up, the manual check of the profile screen, the download with progress and cancel, and
// showing the downloaded package. Failures never reach a caller; they end in the state.

#include "services/update_service.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace lv {

class ServerOrigin;

enum class UpdateStatus { idle, checking, available, downloading, ready, error };
QString updateStatusName(UpdateStatus status);

struct UpdateState {
    UpdateStatus status = UpdateStatus::idle;
    std::optional<UpdateInfo> updateInfo;
    int downloadProgress = 0;
    std::optional<QString> error;
    std::optional<QString> filePath;

    // Keeps every field that is not given; a field cannot be cleared through it.
    UpdateState copyWith(std::optional<UpdateStatus> status = std::nullopt,
                         std::optional<UpdateInfo> updateInfo = std::nullopt,
                         std::optional<int> downloadProgress = std::nullopt,
                         std::optional<QString> error = std::nullopt,
                         std::optional<QString> filePath = std::nullopt) const;
};

class UpdateNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ statusName NOTIFY stateChanged)
    Q_PROPERTY(bool hasInfo READ hasInfo NOTIFY stateChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY stateChanged)
    Q_PROPERTY(QString changelog READ changelog NOTIFY stateChanged)
    Q_PROPERTY(bool forceUpdate READ forceUpdate NOTIFY stateChanged)
    Q_PROPERTY(int downloadProgress READ downloadProgress NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // Texts of the views, chosen here.
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY stateChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY stateChanged)
    Q_PROPERTY(QString checkRowSubtitle READ checkRowSubtitle NOTIFY stateChanged)
    // The dialog's buttons: the dismiss button ("稍后" / "取消") and the main one, by status.
    Q_PROPERTY(QString dismissText READ dismissText NOTIFY stateChanged)
    Q_PROPERTY(QString actionText READ actionText NOTIFY stateChanged)
public:
    // service and origin are not owned and must outlive the holder.
    UpdateNotifier(UpdateService* service, ServerOrigin* origin, QObject* parent = nullptr);
    ~UpdateNotifier() override;

    const UpdateState& state() const { return m_state; }

    QCoro::Task<> checkForUpdate(bool silent = false);
    QCoro::Task<> downloadUpdate();
    QCoro::Task<> installUpdate();
    void cancelDownload();

    // From the views (fire and forget).
    Q_INVOKABLE void check() { checkForUpdate(false); }
    Q_INVOKABLE void download() { downloadUpdate(); }
    Q_INVOKABLE void install() { installUpdate(); }
    Q_INVOKABLE void cancel() { cancelDownload(); }
    // The dialog's main button: download (available, error) or install (ready).
    Q_INVOKABLE void act();
    // The dialog's dismiss button: cancels a running download. True when the dialog closes
    // (never for a mandatory update).
    Q_INVOKABLE bool dismiss();

    QString statusName() const { return updateStatusName(m_state.status); }
    bool hasInfo() const { return m_state.updateInfo.has_value(); }
    QString latestVersion() const { return m_state.updateInfo ? m_state.updateInfo->latestVersion : QString(); }
    QString changelog() const { return m_state.updateInfo ? m_state.updateInfo->changelog : QString(); }
    bool forceUpdate() const { return m_state.updateInfo && m_state.updateInfo->forceUpdate; }
    int downloadProgress() const { return m_state.downloadProgress; }
    QString errorText() const { return m_state.error.value_or(QString()); }
    QString versionLine() const;
    QString progressText() const;
    QString checkRowSubtitle() const;
    QString dismissText() const;
    QString actionText() const;

signals:
    void stateChanged();
    // A check found an update (the profile screen opens the dialog); a cancelled download going
    // back to available does not count.
    void updateAvailable();
    // A short message: a check the user asked for found nothing newer.
    void message(const QString& text, int durationMs);

private:
    void setState(UpdateState next);

    UpdateService* m_service;
    ServerOrigin* m_origin;
    UpdateState m_state;
    std::shared_ptr<CancelToken> m_cancelToken;
};

} // namespace lv
