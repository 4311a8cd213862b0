#pragma once
// The password reset screen's own state: the running request and the confirmation view, which
// follows every finished request, successful or not, so the screen never tells whether an address
// is registered.

#include <QObject>

namespace lv {

class ApiService;

class ForgotPasswordForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool confirmed READ confirmed NOTIFY changed)
public:
    static constexpr int kMessageMs = 4000;

    // api is not owned and must outlive the form.
    explicit ForgotPasswordForm(ApiService* api, QObject* parent = nullptr);
    // A form whose REST client is attached right after creation (a view's element).
    explicit ForgotPasswordForm(QObject* parent = nullptr) : QObject(parent) {}
    void attach(ApiService* api) { m_api = api; }

    // Checks the address; a failed check becomes a message. True when the request was sent.
    Q_INVOKABLE bool submit(const QString& email);

    bool running() const { return m_running; }
    bool confirmed() const { return m_confirmed; }

signals:
    void message(const QString& text, int durationMs);
    void changed();

private:
    ApiService* m_api = nullptr;
    bool m_running = false;
    bool m_confirmed = false;
};

} // namespace lv
