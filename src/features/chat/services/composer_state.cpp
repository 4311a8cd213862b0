/*
 * Keeps one conversation's unsent text and attachments, uploads the attachments and sends the
 * result. Attachments enter through append() as waiting, and pumpUploadQueue() turns them into
 * running uploads while a viewer is counted in. runUpload() then marks each one uploaded or failed
 * and pumps again, so the end of one upload starts the next. The store is the shared state:
 * counts, sendability and the queue are all worked out from it on demand. Code that alters the
 * text, the attachments' states or the sending flag must reach changed() afterwards, or the send
 * button's notification is missed. Sends, picks and uploads are coroutines that can outlive the
 * object, so they test a QPointer after each wait.
 */
#include "features/chat/services/composer_state.h"

#include "services/user_error_text.h"

#include "features/chat/providers/chat_conversation.h"
#include "features/chat/providers/chat_provider.h"
#include "features/chat/services/composer_rules.h"
#include "platform/clipboard.h"
#include "platform/file_picker.h"
#include "platform/path_provider.h"
#include "shared/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QSaveFile>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcComposer, "lumenvale.chat.composer")

namespace lv {

using Status = PendingAttachment::Status;
using Type = PendingAttachment::Type;

namespace {

// The second spelling is tried when the first key is absent or null, not when it holds another
// type. {"mediaUrl": null, "MediaUrl": "x"} gives "x", while {"mediaUrl": 5, "MediaUrl": "x"}
// gives nullopt.
std::optional<QString> textOf(const QJsonObject& o, const char* camel, const char* pascal)
{
    QJsonValue v = o.value(QLatin1String(camel));
    if (v.isUndefined() || v.isNull())
        v = o.value(QLatin1String(pascal));
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

// Follows the same key rule as textOf(). The number is cut towards zero, so 12.9 gives 12, and a
// number written as a string gives nullopt.
std::optional<qint64> integerOf(const QJsonObject& o, const char* camel, const char* pascal)
{
    QJsonValue v = o.value(QLatin1String(camel));
    if (v.isUndefined() || v.isNull())
        v = o.value(QLatin1String(pascal));
    if (v.isDouble())
        return qint64(v.toDouble());
    return std::nullopt;
}

} // namespace

// m_chat is read from m_deps after the move into it, which relies on m_deps being declared before
// m_chat. Being a QPointer, m_chat turns null when the notifier is destroyed, and the send methods
// test for that.
ComposerState::ComposerState(QString agentId, ComposerDependencies deps, QObject* parent)
    : QObject(parent), m_agentId(std::move(agentId)), m_deps(std::move(deps)), m_chat(m_deps.chat)
{
    m_model = new ComposerAttachmentsModel(&m_store, this);
    if (!m_deps.tempDir)
        m_deps.tempDir = [] { return PathProvider::instance().temporaryDir(); };
    // Start values for the comparison in changed(), so the first real change is the first one
    // announced.
    m_lastCanSend = canSend();
    m_lastTrailing = trailing();
}

// The model is also a QObject child, but children are deleted in ~QObject, which runs after
// m_store has been destroyed.
ComposerState::~ComposerState()
{
    // The model observes the store: let it go first.
    delete m_model;
    m_model = nullptr;
}

QAbstractItemModel* ComposerState::attachmentsModel() const
{
    return m_model;
}

void ComposerState::setText(const QString& text)
{
    if (text == m_text)
        return;
    // An equal text has already returned above, so a view that writes back what it was just told
    // causes no further signal.
    m_text = text;
    emit textChanged();
    changed();
}

bool ComposerState::hasBusyAttachments() const
{
    return std::any_of(m_store.items().cbegin(), m_store.items().cend(),
                       [](const PendingAttachment& a) { return a.isBusy(); });
}

bool ComposerState::hasFailedAttachments() const
{
    return std::any_of(m_store.items().cbegin(), m_store.items().cend(),
                       [](const PendingAttachment& a) { return a.status == Status::Failed; });
}

int ComposerState::uploadingCount() const
{
    return int(std::count_if(m_store.items().cbegin(), m_store.items().cend(),
                             [](const PendingAttachment& a) { return a.status == Status::Uploading; }));
}

// Failed uploads count as done, because they are no longer running. With one uploaded, one failed
// and one uploading, done is 2 and the total is 3.
QString ComposerState::uploadPillText() const
{
    const int done = int(std::count_if(m_store.items().cbegin(), m_store.items().cend(), [](const PendingAttachment& a) {
        return a.status == Status::Uploaded || a.status == Status::Failed;
    }));
    return composer::uploadPillText(done, int(m_store.size()));
}

// A send in flight is not considered here: this can be true while m_sending is set, so send()
// tests that flag itself.
bool ComposerState::canSend() const
{
    return (!m_text.trimmed().isEmpty() || !m_store.isEmpty()) && !hasBusyAttachments() && !hasFailedAttachments();
}

QString ComposerState::trailing() const
{
    // The order of the tests is the priority. A file added during a send shows "uploading" rather
    // than "sending", and "send" is reached when neither applies.
    if (hasBusyAttachments())
        return QStringLiteral("uploading");
    if (m_sending)
        return QStringLiteral("sending");
    if (canSend())
        return QStringLiteral("send");
    return {};
}

// Compares both derived values with those last announced and emits one signal for the two, since
// both properties notify through canSendChanged. Typing a second letter changes neither value and
// stays silent.
void ComposerState::changed()
{
    const bool can = canSend();
    const QString t = trailing();
    if (can != m_lastCanSend || t != m_lastTrailing) {
        // Stored before the emit, so a handler that leads back into changed() compares with the
        // new values.
        m_lastCanSend = can;
        m_lastTrailing = t;
        emit canSendChanged();
    }
}

void ComposerState::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    emit isSendingChanged();
    changed();
}

void ComposerState::setShowAttachPanel(bool show)
{
    if (m_showAttachPanel == show)
        return;
    m_showAttachPanel = show;
    emit showAttachPanelChanged();
}

void ComposerState::setVoiceMode(bool voice)
{
    if (m_voiceMode == voice)
        return;
    m_voiceMode = voice;
    if (voice) {
        setShowAttachPanel(false);
        emit unfocusRequested();
    }
    emit voiceModeChanged();
}

void ComposerState::addViewer()
{
    ++m_viewers;
    pumpUploadQueue();
}

void ComposerState::removeViewer()
{
    // Held at zero so that an extra call cannot cancel out a later addViewer(). Running uploads
    // are not stopped, because the count is looked at just when a new one would start.
    m_viewers = std::max(0, m_viewers - 1);
}

void ComposerState::showLimit()
{
    emit message(composer::kLimitText, composer::kLimitMessageMs, false);
}

void ComposerState::toggleAttachPanel()
{
    if (m_store.size() >= composer::kMaxAttachments) {
        showLimit();
        return;
    }
    setShowAttachPanel(!m_showAttachPanel);
    emit unfocusRequested();
}

void ComposerState::pickImages() { pick(PendingAttachment::Type::Image); }

void ComposerState::pickFiles() { pick(PendingAttachment::Type::File); }

void ComposerState::pick(PendingAttachment::Type type)
{
    setShowAttachPanel(false);
    if (!m_deps.picker)
        return;
    // The lambda takes its values as parameters instead of captures: parameters are copied into
    // the coroutine's frame, whereas captures would die with the temporary lambda at the first
    // suspension.
    [](QPointer<ComposerState> self, QPointer<FilePicker> picker, PendingAttachment::Type type) -> QCoro::Task<> {
        const bool images = type == PendingAttachment::Type::Image;
        QStringList paths;
        QString failure;
        try {
            if (images)
                paths = co_await picker->pickImages();
            else
                paths = co_await picker->pickFiles();
        } catch (const std::exception& e) {
            failure = userErrorText(e);
        }
        // The composer may have been destroyed while the picker was open.
        if (!self)
            co_return;
        if (!failure.isEmpty()) {
            emit self->message((images ? QStringLiteral("选择图片失败: ") : QStringLiteral("选择文件失败: ")) + failure,
                               4000, true);
            co_return;
        }
        self->addPaths(paths, type);
    }(this, m_deps.picker, type);
}

int ComposerState::addImagePaths(const QStringList& paths)
{
    return addPaths(paths, Type::Image);
}

int ComposerState::addFilePaths(const QStringList& paths)
{
    return addPaths(paths, Type::File);
}

int ComposerState::addDroppedUrls(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        // Drops web links and folders here, since runUpload() would fail anything that is not an
        // existing file.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            paths << url.toLocalFile();
    }
    return addPaths(paths, std::nullopt);
}

QString ComposerState::nextId()
{
    return QStringLiteral("att-%1").arg(++m_seq);
}

// Empty paths are removed before counting, so they take up no room and a list without usable paths
// returns 0 with no limit message. With 7 attachments present and 5 paths given, the first 2 are
// added, the limit message is shown and 2 is returned.
int ComposerState::addPaths(const QStringList& given, std::optional<Type> type)
{
    QStringList paths;
    for (const QString& p : given) {
        if (!p.isEmpty())
            paths << p;
    }
    if (paths.isEmpty())
        return 0;
    const int accepted = composer::acceptedCount(int(m_store.size()), int(paths.size()));
    if (accepted == 0) {
        showLimit();
        return 0;
    }
    QList<PendingAttachment> items;
    for (int i = 0; i < accepted; ++i) {
        PendingAttachment a;
        a.localPath = paths.at(i);
        // Without a given type, as for dropped files, each file is judged by its own name, so one
        // drop can mix images and files.
        const Type t = type ? *type : (composer::isImageName(a.localPath) ? Type::Image : Type::File);
        a.type = t;
        a.name = composer::fileNameOfPath(a.localPath, t == Type::Image ? QStringLiteral("image.jpg")
                                                                         : QStringLiteral("attachment"));
        items << a;
    }
    append(std::move(items));
    if (accepted < paths.size())
        showLimit();
    pumpUploadQueue();
    return accepted;
}

// Leaves starting the uploads to the caller, which must call pumpUploadQueue() afterwards. The
// whole batch is announced with a single signal.
void ComposerState::append(QList<PendingAttachment> items)
{
    for (PendingAttachment& a : items) {
        a.id = nextId();
        // Must follow nextId(), which advances m_seq: the attachment with id "att-4" gets seq 4.
        // Numbers are not reused, so an id kept by a running upload or send cannot match a later
        // attachment.
        a.seq = m_seq;
        m_store.put(std::move(a));
    }
    emit attachmentsChanged();
    changed();
}

QString ComposerState::paste()
{
    if (!m_deps.clipboard)
        return {};
    const bool offersImage = m_deps.clipboard->hasImage();
    const QByteArray png = offersImage ? m_deps.clipboard->readImagePng() : QByteArray();
    // An image that is offered but cannot be read gives empty bytes and falls through to the text;
    // the message further down tells the two cases apart.
    if (!png.isEmpty()) {
        // Tested before writing, so a refused paste leaves no file behind.
        if (m_store.size() >= composer::kMaxAttachments) {
            showLimit();
            return {};
        }
        const QString name = composer::clipboardImageName(Clock::instance().now().toMSecsSinceEpoch());
        const QString dir = m_deps.tempDir();
        QDir().mkpath(dir);
        QSaveFile out(QDir(dir).filePath(name));
        // QSaveFile puts the file in place at commit(), so a failed or short write leaves no
        // partial image under the final name.
        if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit()) {
            emit message(QStringLiteral("粘贴图片失败: ") + out.errorString(), 4000, true);
            return {};
        }
        PendingAttachment a;
        a.type = Type::Image;
        a.name = name;
        a.localPath = out.fileName();
        a.bytes = png;
        append({a});
        pumpUploadQueue();
        return {};
    }
    const QString text = m_deps.clipboard->readText();
    if (text.isEmpty()) {
        emit message(offersImage ? QStringLiteral("剪贴板中的图片无法读取")
                                 : QStringLiteral("剪贴板中没有可粘贴的图片或文字"),
                     composer::kLimitMessageMs, false);
    }
    return text;
}

void ComposerState::removeAttachment(const QString& id)
{
    if (!m_store.remove(id))
        return;
    emit attachmentsChanged();
    changed();
    // Removing an uploading attachment lowers the count taken from the store, so a waiting one may
    // now start.
    pumpUploadQueue();
}

// Goes back to waiting instead of starting at once, so a retry also respects the upload limit and
// the viewer count.
void ComposerState::retryAttachment(const QString& id)
{
    const PendingAttachment* a = m_store.find(id);
    if (!a || a->status != Status::Failed)
        return;
    m_store.update(id, [](PendingAttachment& x) {
        x.status = Status::Waiting;
        x.progress = 0;
        x.error.clear();
    });
    emit attachmentsChanged();
    changed();
    pumpUploadQueue();
}

QString ComposerState::failureText(const QString& id) const
{
    const PendingAttachment* a = m_store.find(id);
    return a && !a->error.isEmpty() ? a->error : composer::kFailedDefault;
}

// There is no separate queue: the first waiting item in the store is next. With four files chosen,
// three start and the fourth waits for one to end or be removed. The items are read afresh on each
// turn because startUpload() changes the store and may, when an upload fails at once, come back in
// here.
void ComposerState::pumpUploadQueue()
{
    while (m_viewers > 0 && uploadingCount() < composer::kMaxConcurrentUploads) {
        const auto& items = m_store.items();
        const auto next = std::find_if(items.cbegin(), items.cend(),
                                       [](const PendingAttachment& a) { return a.status == Status::Waiting; });
        if (next == items.cend())
            return;
        startUpload(next->id);
    }
}

void ComposerState::startUpload(const QString& id)
{
    if (!m_store.contains(id))
        return;
    // The status changes before the upload runs; otherwise the loop in pumpUploadQueue() would
    // find the same item waiting again.
    m_store.update(id, [](PendingAttachment& a) {
        a.status = Status::Uploading;
        a.progress = 0;
        a.error.clear();
    });
    emit attachmentsChanged();
    changed();
    runUpload(id);
}

// The id must be in the store on entry. It is taken by value and the attachment copied, since both
// are needed after the wait, when the stored item may have been removed.
QCoro::Task<> ComposerState::runUpload(QString id)
{
    const PendingAttachment snapshot = *m_store.find(id);
    QPointer<ComposerState> self(this);
    QString failure;
    try {
        if (!m_deps.upload)
            throw std::runtime_error(composer::kSourceMissing.toStdString());
        QString path = snapshot.localPath;
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            // The file went away after it was chosen (or was never there).
            throw std::runtime_error(composer::kSourceMissing.toStdString());
        }
        UploadFile file{path, snapshot.name, composer::mimeTypeFor(snapshot.name, path)};
        // Reports can arrive after the composer is gone, or after the attachment was removed or
        // finished; those are ignored.
        auto onProgress = [self, id](double fraction) {
            if (!self)
                return;
            const PendingAttachment* a = self->m_store.find(id);
            if (!a || a->status != Status::Uploading)
                return;
            const double p = std::clamp(fraction, 0.0, 1.0);
            // Passes on changes of a whole percent: from 0.42, a report of 0.424 is skipped and
            // 0.426, which rounds to 43, is stored.
            if (qRound(p * 100) == qRound(a->progress * 100))
                return;
            self->m_store.update(id, [p](PendingAttachment& x) { x.progress = p; });
        };
        const QJsonObject response = co_await m_deps.upload(file, onProgress);
        if (!self)
            co_return;
        const std::optional<QString> url = textOf(response, "mediaUrl", "MediaUrl");
        if (!url)
            throw std::runtime_error(composer::kUrlMissing.toStdString());
        // The user may have removed the attachment during the upload; the answer is then dropped.
        if (m_store.contains(id)) {
            const auto bytes = integerOf(response, "mediaBytes", "MediaBytes");
            const auto mime = textOf(response, "mediaMime", "MediaMime");
            const auto fileName = textOf(response, "mediaFileName", "MediaFileName");
            m_store.update(id, [&](PendingAttachment& a) {
                a.mediaUrl = url;
                a.mediaBytes = bytes;
                a.mediaMime = mime;
                a.mediaFileName = fileName;
                a.status = Status::Uploaded;
                a.progress = 1;
            });
        }
    } catch (const std::exception& e) {
        failure = userErrorText(e);
        // The text doubles as the failure flag below. Left empty, it would skip the change to
        // Failed and the attachment would stay uploading, blocking send().
        if (failure.isEmpty())
            failure = composer::kFailedDefault;
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        qCInfo(lcComposer) << "Upload failed:" << snapshot.name << failure;
        m_store.update(id, [&](PendingAttachment& a) {
            a.status = Status::Failed;
            a.error = failure;
        });
    }
    emit attachmentsChanged();
    changed();
    // Reached after success and failure alike, so a failed upload does not hold up those waiting.
    pumpUploadQueue();
}

bool ComposerState::send()
{
    if (!canSend() || m_sending || !m_chat)
        return false;
    emit aboutToSend();
    setSending(true);
    // Kept apart from content, which may become a file name below; the later comparison needs what
    // the field really held.
    const QString typed = m_text.trimmed();
    QString content = typed;
    ChatSendOptions options;
    const QList<PendingAttachment> items = m_store.items();
    if (!items.isEmpty()) {
        const PendingAttachment& first = items.first();
        if (content.isEmpty())
            content = first.name;
        const bool allImages = std::all_of(items.cbegin(), items.cend(),
                                           [](const PendingAttachment& a) { return a.type == Type::Image; });
        // One file among eight images is enough to give 3.
        options.contentType = allImages ? 2 : 3;
        const MediaItemModel head = first.toMediaItem();
        // The first attachment is given twice: in these single fields and again at the head of
        // mediaItems.
        options.mediaUrl = head.mediaUrl;
        options.mediaBytes = head.mediaBytes;
        options.mediaMime = head.mediaMime;
        options.mediaFileName = head.mediaFileName;
        QList<MediaItemModel> media;
        for (const PendingAttachment& a : items)
            media << a.toMediaItem();
        options.mediaItems = media;
    }
    // The ids are noted now because the store may gain attachments before the send ends.
    QStringList sentIds;
    for (const PendingAttachment& a : items)
        sentIds << a.id;
    [](QPointer<ComposerState> self, QPointer<ChatNotifier> chat, QString content, ChatSendOptions options,
       QStringList sentIds, QString typedText) -> QCoro::Task<> {
        QString failure;
        try {
            co_await chat->sendMessage(content, options);
        } catch (const std::exception& e) {
            failure = userErrorText(e);
        }
        if (!self)
            co_return;
        if (failure.isEmpty()) {
            // What was sent leaves the draft; anything added while the send was in flight stays.
            if (self->m_text.trimmed() == typedText)
                self->setText(QString());
            for (const QString& id : sentIds)
                self->m_store.remove(id);
            emit self->attachmentsChanged();
            emit self->sent();
        } else {
            emit self->message(QStringLiteral("发送失败: ") + failure, 4000, true);
        }
        // Comes last on both outcomes. It also runs changed(), which takes in the attachments just
        // removed from the store.
        self->setSending(false);
    }(this, m_chat, content, options, sentIds, typed);
    return true;
}

QVariantList ComposerState::commandSuggestions() const
{
    return composer::commandSuggestions(m_text);
}

// canSend() is not asked, so a command goes out even while attachments upload or have failed. It
// shares m_sending with send(), so the two exclude each other.
bool ComposerState::sendCommand(const QString& command)
{
    if (m_sending || !m_chat)
        return false;
    // The start of the command typed into the field goes with it; any other draft stays.
    if (m_text.startsWith(QLatin1Char('/')) && command.startsWith(m_text))
        setText(QString());
    emit aboutToSend();
    setSending(true);
    [](QPointer<ComposerState> self, QPointer<ChatNotifier> chat, QString command) -> QCoro::Task<> {
        QString failure;
        try {
            co_await chat->sendMessage(command);
        } catch (const std::exception& e) {
            failure = userErrorText(e);
        }
        if (!self)
            co_return;
        if (failure.isEmpty())
            emit self->sent();
        else
            emit self->message(QStringLiteral("指令发送失败: ") + failure, 4000, true);
        self->setSending(false);
    }(this, m_chat, command);
    return true;
}

} // namespace lv
