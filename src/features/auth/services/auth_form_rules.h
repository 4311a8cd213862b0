#pragma once
// The rules of the sign-in, registration and password-reset forms and of the server address sheet:
// field checks with their messages, the e-mail pattern, the password strength meter and the
// registration quota. The screens only show what these functions return.

#include <QColor>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace lv {

// "^[\w\-.]+@([\w-]+\.)+[\w-]{2,}$" with \w meaning the ASCII word characters.
bool isValidEmail(const QString& email);

// 0 for an empty password, else 0.25 for each of: at least 6 characters; at least 10 characters;
// an upper-case letter A-Z; a digit or one of the listed special characters.
double passwordStrength(const QString& password);

struct StrengthLabel {
    QString text;
    QColor color;
};
// "弱" up to 0.25, "一般" up to 0.5, "良好" up to 0.75, "强" above. errorColor and accentColor come
// from the theme in force.
StrengthLabel strengthLabel(double strength, const QColor& errorColor, const QColor& accentColor);

// Sign-in: the trimmed username when both fields are filled, none when nothing is to be sent.
std::optional<QString> loginUsernameToSend(const QString& username, const QString& password);

struct RegistrationInput {
    QString username;
    QString displayName;
    QString email;
    QString password;
    QString confirm;
};
// The first failing check's message, or none when the form may be sent.
std::optional<QString> registrationError(const RegistrationInput& input, bool quotaFull);

// Password reset: the message for the e-mail field, or none when the request may be sent.
std::optional<QString> forgotPasswordError(const QString& email);

// The day's registration quota as the registration screen keeps it.
struct RegistrationQuota {
    bool loaded = false;  // the request has finished successfully
    int remaining = 0;
    bool enabled = true;

    // From the quota response: remaining 0 and enabled true when absent.
    static RegistrationQuota fromJson(const QJsonObject& json);
    // Full only once loaded: no places left, or registration switched off.
    bool isFull() const { return loaded && (remaining == 0 || !enabled); }
    QString bannerText() const;
};

} // namespace lv
