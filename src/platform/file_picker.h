#pragma once
// Choosing files through the platform's file dialog: several images or several files to attach,
// and a path to save an attachment to ("save as"). C++ decides what is asked and what the answer
// means; a view only hosts the dialog when the implementation needs one (FileDialogHost).
//
// Implementations:
//  - Linux: the freedesktop portal FileChooser (org.freedesktop.portal.FileChooser over D-Bus on
//    the session bus, the desktop's own dialog); when no portal answers, the dialog of the host.
//  - Windows (Q_OS_WIN): the dialog of the host (QtQuick.Dialogs FileDialog, native there).
//  - Tests: a fake (tests/support) that answers what the test says.
//
// Every pick answers once: the chosen local paths, or nothing (empty list / no value) when the
// user cancelled or no dialog could be shown (the host then tells failed()). A pick never throws.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

namespace lv {

// The dialog a view hosts for the pickers that need one. A view that can show the dialog claims
// the host when it is created and releases it when it goes; the newest claimant is the current
// view and the only one that shows the dialog (isCurrent). The host asks with dialogRequested; the
// current view shows its dialog and answers with finish() (the chosen URLs, empty when cancelled).
// One request at a time: a new request while one is open withdraws the open one (answered empty).
class FileDialogHost : public QObject {
    Q_OBJECT
    // Whether some view hosts the dialog.
    Q_PROPERTY(bool hosted READ hosted NOTIFY hostedChanged)
public:
    enum class Kind { OpenFiles = 0, SaveFile = 1 };
    Q_ENUM(Kind)

    using QObject::QObject;
    bool hosted() const { return !m_views.isEmpty(); }
    Q_INVOKABLE void claim(QObject* view);
    Q_INVOKABLE void release(QObject* view);
    Q_INVOKABLE bool isCurrent(QObject* view) const { return !m_views.isEmpty() && m_views.last() == view; }

    // The view answers the request with number requestId.
    Q_INVOKABLE void finish(int requestId, const QList<QUrl>& urls);

    // The hosted dialog cannot be shown on this machine (reason: what is missing, in the user's
    // words): every request answers nothing at once and tells failed() instead of opening it.
    void setUnavailable(const QString& reason) { m_unavailable = reason; }
    QString unavailableReason() const { return m_unavailable; }

    // C++: asks the current view; the URLs chosen (empty when cancelled, not hosted or
    // unavailable).
    QCoro::Task<QList<QUrl>> ask(Kind kind, QString title, QStringList nameFilters, QString suggestedName,
                                 QUrl folder);

signals:
    void hostedChanged();
    // kind: Kind as int. nameFilters in Qt's form ("Images (*.png *.jpg)"). suggestedName and
    // folder only for SaveFile.
    void dialogRequested(int requestId, int kind, const QString& title, const QStringList& nameFilters,
                         const QString& suggestedName, const QUrl& folder);
    // The request was replaced or withdrawn: the view closes its dialog.
    void dialogWithdrawn(int requestId);
    // Internal: the answer of a request.
    void finished(int requestId, const QList<QUrl>& urls);
    // A dialog was asked for but cannot be shown: tell the user why.
    void failed(const QString& reason);

private:
    QString m_unavailable;
    QList<QObject*> m_views;
    int m_nextId = 1;
    int m_open = 0;
};

class FilePicker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FilePicker() override = default;

    // The image extensions offered by pickImages.
    static QStringList imageSuffixes();

    // Several images; their local paths, empty when cancelled.
    virtual QCoro::Task<QStringList> pickImages() = 0;
    // Several files of any type; their local paths, empty when cancelled.
    virtual QCoro::Task<QStringList> pickFiles() = 0;
    // Where to save a file; suggestedName is proposed (in the Downloads folder). None when
    // cancelled.
    virtual QCoro::Task<std::optional<QString>> pickSavePath(QString suggestedName) = 0;

    // The picker of this platform; host is the dialog a view hosts (used on Windows, and on Linux
    // when no portal answers). Not owned; it must outlive the picker.
    static std::unique_ptr<FilePicker> createDefault(FileDialogHost* host);
};

// The cross-platform picker on a hosted dialog (Windows, and the Linux fall-back).
class DialogFilePicker : public FilePicker {
    Q_OBJECT
public:
    explicit DialogFilePicker(FileDialogHost* host, QObject* parent = nullptr);
    QCoro::Task<QStringList> pickImages() override;
    QCoro::Task<QStringList> pickFiles() override;
    QCoro::Task<std::optional<QString>> pickSavePath(QString suggestedName) override;

private:
    FileDialogHost* m_host;
};

} // namespace lv
