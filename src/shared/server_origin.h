#pragma once
// The server origin every REST request, the hub URL and media URLs are built on: an absolute URL
// without a trailing slash (scheme, host, optional port). The application container owns the one
// instance and passes it to whoever needs it; readers take url() at the moment they need it, so a
// changed origin applies to the next request at once.
//
// The user's choice is kept under the preference "custom_server_url"; the key is absent while the
// built-in default is in use. Neither load() nor save() trims or validates: the screens do both.

#include <QObject>
#include <QString>

namespace lv {

// The server address sheet's and the server settings screen's "保存": valid is an https URI with a
// host and nothing after the port (no user info, path, query or fragment).
struct ServerAddressCheck {
    enum Outcome { Empty, Invalid, Valid } outcome;
    QString url; // trimmed
};
ServerAddressCheck checkServerAddress(const QString& text);


class ServerOrigin : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kCustomServerUrlKey = "custom_server_url";

    // Starts with the built-in default origin.
    explicit ServerOrigin(QObject* parent = nullptr);
    // Starts with url, without touching the preference store (tests, tools).
    explicit ServerOrigin(QString url, QObject* parent = nullptr);

    // The built-in origin (a build setting).
    static QString defaultUrl();

    QString url() const { return m_url; }
    // url() followed by "/hubs/chat".
    QString hubUrl() const { return m_url + QStringLiteral("/hubs/chat"); }
    // The host of the current origin (empty when it does not parse).
    QString host() const;

    // Reads custom_server_url; a non-empty stored value becomes the origin, otherwise it stays.
    void load();
    // Stores url as the origin; the empty string or the default removes the key instead, so a
    // later change of the built-in default reaches this user.
    void save(const QString& url);
    // Removes the stored origin and goes back to the default.
    void reset();

signals:
    void changed();

private:
    void setUrl(const QString& url);

    QString m_url;
};

} // namespace lv
