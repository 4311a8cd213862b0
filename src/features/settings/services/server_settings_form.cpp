/*
 * Backs the server address form: text edits and origin changes both lead to a fresh comparison of
 * the field with the stored origin, and saving passes the address check before it reaches the
 * origin object. Results are reported through the message signal. Neither saving nor restoring
 * writes the field's text here; the caller does that.
 */
#include "features/settings/services/server_settings_form.h"

#include "shared/server_origin.h"

namespace lv {

void ServerSettingsForm::attach(ServerOrigin* origin)
{
    m_origin = origin;
    if (origin) {
        connect(origin, &ServerOrigin::changed, this, &ServerSettingsForm::originChanged);
        connect(origin, &ServerOrigin::changed, this, &ServerSettingsForm::setSaveEnabled);
    }
    emit originChanged();
    setSaveEnabled();
}

void ServerSettingsForm::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
    setSaveEnabled();
}

void ServerSettingsForm::setSaveEnabled()
{
    // The property getter computes its value live; m_saveEnabled only remembers what was last
    // announced, so the signal fires on real changes. With an empty field, attaching an origin
    // turns false into true, as "" differs from the stored address.
    const bool enabled = saveEnabled();
    if (enabled == m_saveEnabled)
        return;
    m_saveEnabled = enabled;
    emit saveEnabledChanged();
}

QString ServerSettingsForm::currentOrigin() const { return m_origin ? m_origin->url() : QString(); }

QString ServerSettingsForm::defaultOrigin() const { return ServerOrigin::defaultUrl(); }

QString ServerSettingsForm::restoreText() const { return QStringLiteral("恢复默认（%1）").arg(defaultOrigin()); }

QString ServerSettingsForm::restoreQuestion() const
{
    return QStringLiteral("确定要将服务器地址恢复为默认值吗？\n\n默认地址：%1").arg(defaultOrigin());
}

bool ServerSettingsForm::canSave(const QString& text) const { return text.trimmed() != currentOrigin(); }

bool ServerSettingsForm::save(const QString& text)
{
    const ServerAddressCheck check = checkServerAddress(text);
    switch (check.outcome) {
    case ServerAddressCheck::Empty:
        emit message(QStringLiteral("服务器地址不能为空"), kErrorMs, true);
        return false;
    case ServerAddressCheck::Invalid:
        emit message(QStringLiteral("请输入有效的 HTTPS 地址，例如：https://hostname:port"), kErrorMs, true);
        return false;
    case ServerAddressCheck::Valid:
        break;
    }
    if (!m_origin)
        return false;
    // The address as returned by the check is stored, not the raw input.
    m_origin->save(check.url);
    emit message(QStringLiteral("服务器地址已保存，若已登录请重新登录以连接新服务器"), kDoneMs, false);
    return true;
}

QString ServerSettingsForm::restoreDefault()
{
    if (m_origin)
        m_origin->reset();
    emit message(QStringLiteral("已恢复默认地址，若已登录请重新登录以连接默认服务器"), kDoneMs, false);
    return defaultOrigin();
}

} // namespace lv
