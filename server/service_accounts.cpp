// Accounts: registration (daily quota), sign-in, profile, activation and password reset links.
// E-mails are not sent: the links are written to the log (and kept in memory for the admin calls).

#include "service.h"

#include "hub/chat_hub.h"
#include "util.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace lvs {

namespace {

// Reads a string field; false (with a 400) when it is missing or not a string.
bool requireString(const QJsonObject& body, const QString& key, QString* out, HttpResponse* failure)
{
    const QJsonValue v = body.value(key);
    // A missing key yields an undefined value, so it fails here just as null or a number does. An
    // empty string passes, and callers must check for it themselves.
    if (!v.isString()) {
        *failure = HttpResponse::error(400, QStringLiteral("字段 %1 必须是字符串").arg(key));
        return false;
    }
    *out = v.toString();
    return true;
}

bool validEmail(const QString& email)
{
    static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return email.size() <= 254 && re.match(email).hasMatch();
}

// Limits of the client's registration form (characters, after trimming).
constexpr qsizetype kMinUsername = 3;
constexpr qsizetype kMaxUsername = 50;
constexpr qsizetype kMaxDisplayName = 100;
// The password limits are repeated as text in the messages of onRegister and onResetPassword, and
// the minimum also as minlength="6" in the form of onResetPasswordPage. Change them together.
// size() counts UTF-16 units, so a character outside the basic plane counts as two.
constexpr qsizetype kMinPassword = 6;
constexpr qsizetype kMaxPassword = 128;

bool validPasswordLength(const QString& password)
{
    return password.size() >= kMinPassword && password.size() <= kMaxPassword;
}

// Trimming only strips the ends of a name, so a tab or line break in the middle is caught here.
bool hasControlCharacters(const QString& text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Rounds a time down to 00:00 UTC of its day, the moment the registration quota starts afresh:
// 90000000 ms (01:00 on the second day of the epoch) gives 86400000.
qint64 startOfUtcDay(qint64 ms)
{
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return QDateTime(dt.date(), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
}

} // namespace

// Validates the form first, then checks the switch and the quota, and only then writes. A
// malformed form therefore gets its 400 even while registration is closed.
HttpResponse Service::onRegister(HttpRequest& r)
{
    QJsonObject body;
    HttpResponse failure;
    if (!parseJsonObject(r.body, &body, &failure))
        return failure;
    QString username, displayName, email, password;
    if (!requireString(body, QStringLiteral("username"), &username, &failure)
        || !requireString(body, QStringLiteral("displayName"), &displayName, &failure)
        || !requireString(body, QStringLiteral("email"), &email, &failure)
        || !requireString(body, QStringLiteral("password"), &password, &failure))
        return failure;
    // Trimming comes before the length checks, so " ab " counts as 2 characters and is refused.
    // The password is left as typed, since blanks in it are significant; onLogin likewise trims
    // only the name.
    username = username.trimmed();
    displayName = displayName.trimmed();
    email = email.trimmed();
    // The same limits as the client's registration form, so that what it sends is accepted.
    if (username.size() < kMinUsername || username.size() > kMaxUsername || hasControlCharacters(username))
        return HttpResponse::error(400, QStringLiteral("用户名长度需为 3-50 个字符"));
    if (displayName.isEmpty() || displayName.size() > kMaxDisplayName || hasControlCharacters(displayName))
        return HttpResponse::error(400, QStringLiteral("显示名称不能为空且不超过 100 个字符"));
    if (!validEmail(email))
        return HttpResponse::error(400, QStringLiteral("邮箱格式不正确"));
    if (!validPasswordLength(password))
        return HttpResponse::error(400, QStringLiteral("密码长度需为 6-128 位"));
    if (!m_config.registrationEnabled)
        return HttpResponse::error(403, QStringLiteral("注册暂未开放"));
    // Only self-registered rows count, so accounts made by the admin call use up no quota. onQuota
    // runs the same query; keep the two in step, or the number shown will differ from the one
    // enforced here.
    const int today = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE self_registered = 1 AND created_ms >= ?"),
                                  {startOfUtcDay(nowMs())})
                          .toInt();
    // With a quota of 5, the fifth registration of the day sees 4 rows and passes, and the sixth
    // sees 5 and gets 429. A quota of 0 refuses everyone.
    if (today >= m_config.registerDailyQuota)
        return HttpResponse::error(429, QStringLiteral("今日注册名额已满"));
    QString error;
    // The two flags are "activated" (false, the link does that) and "self registered" (true, which
    // makes the row count towards the quota). An empty id is the sign of failure.
    const QString userId = createUser(username, displayName, email, password, false, true, &error);
    if (userId.isEmpty())
        return HttpResponse::error(409, QStringLiteral("用户名或邮箱已被使用"));
    issueMailLink(userId, QStringLiteral("activation"));
    // The new account is signed in at once, before activation; activationRequired tells the client
    // that the link is still to be followed.
    return HttpResponse::json(QJsonObject{{QStringLiteral("token"), issueToken(userId)},
                                          {QStringLiteral("user"), userRecord(userId)},
                                          {QStringLiteral("activationRequired"), true}});
}

HttpResponse Service::onLogin(HttpRequest& r)
{
    QJsonObject body;
    HttpResponse failure;
    if (!parseJsonObject(r.body, &body, &failure))
        return failure;
    QString username, password;
    if (!requireString(body, QStringLiteral("username"), &username, &failure)
        || !requireString(body, QStringLiteral("password"), &password, &failure))
        return failure;
    username = username.trimmed();
    if (username.isEmpty() || password.isEmpty())
        return HttpResponse::error(400, QStringLiteral("请输入用户名和密码"));
    // A username may look like an e-mail address: the account with that username comes first.
    QSqlQuery q = m_db.run(QStringLiteral("SELECT id, password_hash, activated, email FROM users "
                                          "WHERE username = ? OR email = ? ORDER BY username = ? DESC LIMIT 1"),
                           {username, username, username});
    // next() has to run before value() can read the row. An unknown name and a wrong password
    // share one answer, so the reply does not tell which of them was wrong.
    if (!q.next() || !verifyPassword(password, q.value(1).toString()))
        return HttpResponse::error(401, QStringLiteral("用户名或密码错误"));
    const QString userId = q.value(0).toString();
    const bool activated = q.value(2).toInt() != 0;
    // This comes after the password check, so that only someone who knows the password learns the
    // state and the e-mail address, and before issueToken, so that a frozen account gets no
    // session. The address returned is what onResendActivation takes.
    if (userFrozen(userId))
        return HttpResponse::error(403, QStringLiteral("账号未在期限内激活，已被冻结，请重新发送激活邮件"),
                                   QJsonObject{{QStringLiteral("error"), QStringLiteral("ACCOUNT_FROZEN")},
                                               {QStringLiteral("email"), q.value(3).toString()}});
    QJsonObject out{{QStringLiteral("token"), issueToken(userId)}, {QStringLiteral("user"), userRecord(userId)}};
    // For an activated account the key is left out, not sent as false.
    if (!activated)
        out.insert(QStringLiteral("activationRequired"), true);
    return HttpResponse::json(out);
}

HttpResponse Service::onLogout(HttpRequest& r)
{
    const QString token = r.bearerToken();
    // The table is keyed by the SHA-256 of the token, so the raw value has to be hashed to find
    // its row. When no row matches, nothing is deleted and the answer is the same.
    m_db.run(QStringLiteral("DELETE FROM tokens WHERE token_hash = ?"), {QString::fromLatin1(sha256Hex(token.toUtf8()))});
    // The session's hub connections end with it; the user's other sessions go on.
    m_hub->dropToken(token);
    return HttpResponse::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("已退出登录")}});
}

HttpResponse Service::onQuota(HttpRequest&)
{
    const int today = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE self_registered = 1 AND created_ms >= ?"),
                                  {startOfUtcDay(nowMs())})
                          .toInt();
    // The quota can be lowered at run time below today's count: 3 allowed with 5 registered would
    // give -2, hence the floor of 0. "remaining" ignores the switch, so clients need "enabled" as
    // well.
    return HttpResponse::json(QJsonObject{{QStringLiteral("remaining"), qMax(0, m_config.registerDailyQuota - today)},
                                          {QStringLiteral("enabled"), m_config.registrationEnabled},
                                          {QStringLiteral("dailyQuota"), m_config.registerDailyQuota}});
}

HttpResponse Service::onMe(HttpRequest& r)
{
    return HttpResponse::json(userRecord(r.userId));
}

// The "email" of a JSON body, trimmed and checked; false with the failure to answer otherwise.
static bool readEmailBody(const HttpRequest& r, QString* email, HttpResponse* failure)
{
    QJsonObject body;
    if (!parseJsonObject(r.body, &body, failure))
        return false;
    if (!requireString(body, QStringLiteral("email"), email, failure))
        return false;
    *email = email->trimmed();
    if (!validEmail(*email)) {
        *failure = HttpResponse::error(400, QStringLiteral("邮箱格式不正确"));
        return false;
    }
    return true;
}

HttpResponse Service::onResendActivation(HttpRequest& r)
{
    QString email;
    HttpResponse failure;
    if (!readEmailBody(r, &email, &failure))
        return failure;
    // The same answer whether or not the address is known, so that it reveals no accounts.
    QSqlQuery q = m_db.run(QStringLiteral("SELECT id FROM users WHERE email = ? AND activated = 0"), {email});
    // An account that is already activated matches no row and gets no new link.
    if (q.next())
        issueMailLink(q.value(0).toString(), QStringLiteral("activation"));
    return HttpResponse::json(
        QJsonObject{{QStringLiteral("message"), QStringLiteral("如果该邮箱已注册且尚未激活，激活邮件已发送")}});
}

HttpResponse Service::onActivate(HttpRequest& r)
{
    const QString token = r.queryValue(QStringLiteral("token"));
    // The kind is part of the match, so a password reset token cannot activate an account.
    QSqlQuery q = m_db.run(QStringLiteral("SELECT user_id FROM mail_tokens WHERE token_hash = ? AND kind = 'activation' "
                                          "AND expires_ms > ?"),
                           {QString::fromLatin1(sha256Hex(token.toUtf8())), nowMs()});
    if (token.isEmpty() || !q.next())
        return HttpResponse::html(QStringLiteral("激活失败"), QStringLiteral("激活链接无效或已过期。"), 400);
    const QString userId = q.value(0).toString();
    // The activation deadline is not looked at here: a link that is still valid activates an
    // account whose deadline has passed.
    m_db.run(QStringLiteral("UPDATE users SET activated = 1 WHERE id = ?"), {userId});
    // Removes all activation links of the user, including those from earlier resends. Following
    // the same link a second time therefore shows the failure page.
    m_db.run(QStringLiteral("DELETE FROM mail_tokens WHERE user_id = ? AND kind = 'activation'"), {userId});
    logLine(QStringLiteral("[Accounts] account activated: %1").arg(userId));
    return HttpResponse::html(QStringLiteral("账号已激活"), QStringLiteral("你的账号已激活，现在可以回到客户端登录。"));
}

// Works like onResendActivation but without the condition on activation, so an account not yet
// activated can reset its password too.
HttpResponse Service::onForgotPassword(HttpRequest& r)
{
    QString email;
    HttpResponse failure;
    if (!readEmailBody(r, &email, &failure))
        return failure;
    QSqlQuery q = m_db.run(QStringLiteral("SELECT id FROM users WHERE email = ?"), {email});
    if (q.next())
        issueMailLink(q.value(0).toString(), QStringLiteral("reset"));
    return HttpResponse::json(
        QJsonObject{{QStringLiteral("message"), QStringLiteral("如果该邮箱已注册，重置密码邮件已发送")}});
}

HttpResponse Service::onResetPasswordPage(HttpRequest& r)
{
    const QString token = r.queryValue(QStringLiteral("token"));
    // The token is put into the page's HTML unescaped, so this pattern must keep out quotes and
    // angle brackets. It checks the form only; an expired token still gets the page and is refused
    // by onResetPassword.
    static const QRegularExpression tokenRe(QStringLiteral("^[0-9a-f]{64}$"));
    if (!tokenRe.match(token).hasMatch())
        return HttpResponse::html(QStringLiteral("重置密码"), QStringLiteral("重置链接无效或已过期。"), 400);
    const QString page = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>重置密码</title></head><body>"
        "<h1>重置密码</h1><form method=\"post\" action=\"/api/auth/reset-password\">"
        "<input type=\"hidden\" name=\"token\" value=\"%1\">"
        "<label>新密码 <input type=\"password\" name=\"password\" minlength=\"6\" required></label>"
        "<button type=\"submit\">确定</button></form></body></html>")
                             .arg(token);
    return HttpResponse::bytes(page.toUtf8(), QByteArrayLiteral("text/html; charset=utf-8"));
}

// Serves both the HTML form of onResetPasswordPage and JSON clients; the content type decides how
// the fields are read and in which format the outcome is answered.
HttpResponse Service::onResetPassword(HttpRequest& r)
{
    const bool form = r.header("Content-Type").startsWith("application/x-www-form-urlencoded");
    QString token, password;
    if (form) {
        // In form encoding "+" stands for a blank and a typed plus arrives as %2B. The replacement
        // must precede the decoding: "a+b%2Bc" becomes "a b+c", whereas the other order would lose
        // the real plus.
        const QUrlQuery fields(QString::fromUtf8(r.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
        token = fields.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        password = fields.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    } else {
        QJsonObject body;
        HttpResponse failure;
        if (!parseJsonObject(r.body, &body, &failure))
            return failure;
        if (!requireString(body, QStringLiteral("token"), &token, &failure)
            || !requireString(body, QStringLiteral("password"), &password, &failure))
            return failure;
    }
    const auto answer = [form](int status, const QString& text) {
        return form ? HttpResponse::html(QStringLiteral("重置密码"), text, status) : HttpResponse::error(status, text);
    };
    // Checked before the token is used up, so after a password of the wrong length the same link
    // can be tried again.
    if (!validPasswordLength(password))
        return answer(400, QStringLiteral("密码长度需为 6-128 位"));
    QSqlQuery q = m_db.run(QStringLiteral("SELECT user_id FROM mail_tokens WHERE token_hash = ? AND kind = 'reset' "
                                          "AND expires_ms > ?"),
                           {QString::fromLatin1(sha256Hex(token.toUtf8())), nowMs()});
    if (token.isEmpty() || !q.next())
        return answer(400, QStringLiteral("重置链接无效或已过期"));
    const QString userId = q.value(0).toString();
    // Only the hash changes; a reset does not activate the account.
    m_db.run(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"),
             {hashPassword(password, m_config.pbkdf2Iterations), userId});
    // Every outstanding reset link of the user goes, not just the one used, so an older mail
    // cannot change the password again.
    m_db.run(QStringLiteral("DELETE FROM mail_tokens WHERE user_id = ? AND kind = 'reset'"), {userId});
    // A new password ends every session of the account.
    m_db.run(QStringLiteral("DELETE FROM tokens WHERE user_id = ?"), {userId});
    // Open hub connections are ended separately from the token rows. The rows go first, so that a
    // dropped client does not find its old session still stored.
    m_hub->dropUser(userId);
    return answer(200, QStringLiteral("密码已重置，请使用新密码登录"));
}

} // namespace lvs
