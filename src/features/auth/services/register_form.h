#pragma once
// The registration screen's own state: the day's quota and its banner, the strength meter, the
// submit checks, and the success dialog once per screen after a registration went through.

#include "features/auth/services/auth_form_rules.h"

#include <QColor>
#include <QObject>
#include <QPointer>

namespace lv {

class ApiService;
class AuthNotifier;

class RegisterForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool quotaLoaded READ quotaLoaded NOTIFY quotaChanged)
    Q_PROPERTY(bool quotaFull READ quotaFull NOTIFY quotaChanged)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY quotaChanged)
    Q_PROPERTY(QString bannerIcon READ bannerIcon NOTIFY quotaChanged)
    Q_PROPERTY(QColor bannerColor READ bannerColor NOTIFY quotaChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY quotaChanged)
    Q_PROPERTY(bool strengthVisible READ strengthVisible NOTIFY strengthChanged)
    Q_PROPERTY(double strength READ strength NOTIFY strengthChanged)
    Q_PROPERTY(QString strengthText READ strengthText NOTIFY strengthChanged)
    Q_PROPERTY(QColor strengthColor READ strengthColor NOTIFY strengthChanged)
public:
    static constexpr int kMessageMs = 4000;
    static constexpr int kUsernameMax = 50;
    static constexpr int kDisplayNameMax = 100;
    static constexpr int kPasswordMax = 100;
    Q_PROPERTY(int usernameMax READ usernameMax CONSTANT)
    Q_PROPERTY(int displayNameMax READ displayNameMax CONSTANT)
    Q_PROPERTY(int passwordMax READ passwordMax CONSTANT)

    // api and auth are not owned and must outlive the form. errorColor and accentColor are the
    // theme's, for the banner and the strength label.
    RegisterForm(ApiService* api, AuthNotifier* auth, QObject* parent = nullptr);
    // A form whose dependencies are attached right after creation (a view's element).
    explicit RegisterForm(QObject* parent = nullptr);
    void attach(ApiService* api, AuthNotifier* auth);

    void setColors(const QColor& errorColor, const QColor& accentColor);

    // On opening: requests the quota.
    Q_INVOKABLE void opened();
    // Every change of the password field.
    Q_INVOKABLE void passwordEdited(const QString& password);
    // Runs the checks in order; the first failure becomes a message. True when sent.
    Q_INVOKABLE bool submit(const QString& username, const QString& displayName, const QString& email,
                            const QString& password, const QString& confirm);

    const RegistrationQuota& quota() const { return m_quota; }
    bool quotaLoaded() const { return m_quota.loaded; }
    bool quotaFull() const { return m_quota.isFull(); }
    QString bannerText() const { return m_quota.bannerText(); }
    QString bannerIcon() const;
    QColor bannerColor() const { return quotaFull() ? m_error : m_accent; }
    QString buttonText() const;

    bool strengthVisible() const { return !m_password.isEmpty(); }
    double strength() const { return passwordStrength(m_password); }
    QString strengthText() const { return strengthLabel(strength(), m_error, m_accent).text; }
    QColor strengthColor() const { return strengthLabel(strength(), m_error, m_accent).color; }

    int usernameMax() const { return kUsernameMax; }
    int displayNameMax() const { return kDisplayNameMax; }
    int passwordMax() const { return kPasswordMax; }

signals:
    void message(const QString& text, int durationMs);
    void successDialogRequested();
    void quotaChanged();
    void strengthChanged();

private:
    void onAuthStateChanged();

    ApiService* m_api = nullptr;
    QPointer<AuthNotifier> m_auth;
    RegistrationQuota m_quota;
    QString m_password;
    QColor m_error;
    QColor m_accent;
    bool m_wasLoading = false;
    bool m_successShown = false;
};

} // namespace lv
