#pragma once
// The server settings screen's state and actions: the current origin, "保存" with its checks (the
// same address rules as the sign-in screen's server sheet) and "恢复默认". A saved origin applies to
// the next REST request at once; an open hub connection keeps its origin until the next sign-in.

#include <QObject>
#include <QPointer>

namespace lv {

class ServerOrigin;

class ServerSettingsForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentOrigin READ currentOrigin NOTIFY originChanged)
    Q_PROPERTY(QString defaultOrigin READ defaultOrigin CONSTANT)
    Q_PROPERTY(QString restoreText READ restoreText CONSTANT)
    Q_PROPERTY(QString restoreQuestion READ restoreQuestion CONSTANT)
    // The address field's text, as the user edits it; "保存" is enabled while it differs from the
    // stored origin (so also off again right after a save of the same text).
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY saveEnabledChanged)
public:
    static constexpr int kErrorMs = 4000;
    static constexpr int kDoneMs = 3000;

    explicit ServerSettingsForm(QObject* parent = nullptr) : QObject(parent) {}
    // Not owned; must outlive the form.
    void attach(ServerOrigin* origin);

    QString currentOrigin() const;
    QString defaultOrigin() const;
    QString restoreText() const;
    QString restoreQuestion() const;

    // "保存" is enabled while the trimmed field differs from the current origin.
    Q_INVOKABLE bool canSave(const QString& text) const;
    QString text() const { return m_text; }
    void setText(const QString& text);
    bool saveEnabled() const { return canSave(m_text); }
    // Checks and saves; true when saved.
    Q_INVOKABLE bool save(const QString& text);
    // The confirmation's "确定": back to the default; returns the text for the field.
    Q_INVOKABLE QString restoreDefault();

signals:
    void originChanged();
    void textChanged();
    void saveEnabledChanged();
    // A short message; error: shown on the error colour.
    void message(const QString& text, int durationMs, bool error);

private:
    void setSaveEnabled();

    QPointer<ServerOrigin> m_origin;
    QString m_text;
    bool m_saveEnabled = false;
};

} // namespace lv
