/*
 * Each check takes the text of form fields and hands back a message, a value or nothing. An empty
 * result has two meanings: registrationError and forgotPasswordError use it for a form that may be
 * sent, loginUsernameToSend for one that may not. Trimming is done on local copies, so callers of
 * the two error functions trim again before sending. RegistrationQuota turns the server's answer
 * into the state that callers pass on as quotaFull.
 */
#include "features/auth/services/auth_form_rules.h"

#include "shared/json_util.h"

#include <QRegularExpression>
#include <QUrl>

namespace lv {

bool isValidEmail(const QString& email)
{
    // Without the Unicode-properties option \w is [A-Za-z0-9_], as the pattern intends. The
    // anchors are \A and \z: "$" alone would also accept a trailing line break.
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([\w\-.]+@([\w-]+\.)+[\w-]{2,})")));
    return re.match(email).hasMatch();
}

double passwordStrength(const QString& password)
{
    if (password.isEmpty())
        return 0.0;
    static const QString specials = QStringLiteral("!@#$%^&*(),.?\":{}|<>");
    double s = 0.0;
    if (password.length() >= 6)
        s += 0.25;
    if (password.length() >= 10)
        s += 0.25;
    bool upper = false;
    bool digitOrSpecial = false;
    for (const QChar c : password) {
        if (c >= u'A' && c <= u'Z')
            upper = true;
        // Digits and special characters share one quarter: abc1! scores 0.25 here and nothing for
        // its length.
        if ((c >= u'0' && c <= u'9') || specials.contains(c))
            digitOrSpecial = true;
    }
    if (upper)
        s += 0.25;
    if (digitOrSpecial)
        s += 0.25;
    return s;
}

StrengthLabel strengthLabel(double strength, const QColor& errorColor, const QColor& accentColor)
{
    // The first bound that fits wins, so the tests must stay in rising order. Sums of quarters are
    // exact in a double, so 0.5 meets its bound exactly.
    if (strength <= 0.25)
        return {QStringLiteral("弱"), errorColor};
    if (strength <= 0.5)
        return {QStringLiteral("一般"), QColor(0xF5, 0x9E, 0x0B)};
    if (strength <= 0.75)
        return {QStringLiteral("良好"), accentColor};
    return {QStringLiteral("强"), QColor(0x06, 0xD6, 0xA0)};
}

std::optional<QString> loginUsernameToSend(const QString& username, const QString& password)
{
    const QString u = username.trimmed();
    if (u.isEmpty() || password.isEmpty())
        return std::nullopt;
    return u;
}

// The order decides which message appears when several checks fail; a full quota is reported only
// once the fields pass. Lengths count UTF-16 units, so most emoji take two.
std::optional<QString> registrationError(const RegistrationInput& in, bool quotaFull)
{
    const QString username = in.username.trimmed();
    const QString displayName = in.displayName.trimmed();
    const QString email = in.email.trimmed();
    const QString fillAll = QStringLiteral("请填写所有字段");
    if (username.isEmpty())
        return fillAll;
    if (displayName.isEmpty() || email.isEmpty())
        return fillAll;
    if (in.password.isEmpty())
        return fillAll;
    if (username.length() < 3)
        return QStringLiteral("用户名至少需要 3 个字符");
    if (username.length() > 50)
        return QStringLiteral("用户名不能超过 50 个字符");
    if (displayName.length() > 100)
        return QStringLiteral("显示名称不能超过 100 个字符");
    if (!isValidEmail(email))
        return QStringLiteral("请输入有效的邮箱地址");
    if (in.password.length() < 6)
        return QStringLiteral("密码至少需要 6 个字符");
    if (in.password.length() > 100)
        return QStringLiteral("密码不能超过 100 个字符");
    if (in.password != in.confirm)
        return QStringLiteral("两次输入的密码不一致");
    if (quotaFull)
        return QStringLiteral("今日注册名额已满");
    return std::nullopt;
}

std::optional<QString> forgotPasswordError(const QString& email)
{
    const QString e = email.trimmed();
    if (e.isEmpty())
        return QStringLiteral("请输入邮箱地址");
    if (!isValidEmail(e))
        return QStringLiteral("请输入有效的邮箱地址");
    return std::nullopt;
}

RegistrationQuota RegistrationQuota::fromJson(const QJsonObject& json)
{
    RegistrationQuota q;
    q.loaded = true;
    q.remaining = static_cast<int>(json::optInt(json, QStringLiteral("remaining")).value_or(0));
    q.enabled = json::optBool(json, QStringLiteral("enabled")).value_or(true);
    return q;
}

QString RegistrationQuota::bannerText() const
{
    // Until loading succeeds isFull() is false and remaining is 0, so without this test the banner
    // would announce 0 places.
    if (!loaded)
        return {};
    if (isFull())
        return QStringLiteral("今日名额已满，明早8点刷新");
    return QStringLiteral("今日剩余注册名额 %1 个").arg(remaining);
}

} // namespace lv
