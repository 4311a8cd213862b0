#pragma once
// ChatScreenModel: the conversation's messages as the chat screen draws them, newest first: row 0
// is the newest message, so the list lays them out from the bottom up and "the newest end" is a
// fixed position however tall the rows above it are. It follows the conversation's list model
// change for change (one live message is one inserted row, never a reset) and adds what a bubble
// shows, decided here rather than in the view: the bubble's kind, the text after the tool-markup
// sanitizer, links as rich text, the time, the delivery sign, whether a day separator goes above
// the bubble and the day it names, file sizes and the attachments of a grid.
//
// The choice parser and the sanitizer run once per message text: their results are kept by
// message id together with the text they were computed from.
//
// Pictures are shown from their downloaded files only: every attachment is fetched once, by the
// shared download registry (which the conversation starts for each message with media), so the
// views never fetch media themselves. Until the file is there a picture shows its loading box, and
// its broken-image box when the download failed.

#include "features/chat/services/chat_screen_rules.h"

#include <QHash>
#include <QAbstractListModel>
#include <QPointer>

namespace lv {

class ChatMessagesModel;

class ChatScreenModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 100, // bubbleKindName()
        DayKeyRole,                    // "yyyy-MM-dd" of the local day
        DisplayTextRole,               // sanitized for agents
        LinkHtmlRole,                  // rich text with links, "" when the text has none
        LinkHtmlDarkRole,              // the same with the dark theme's link colour
        TimeTextRole,                  // "HH:mm" local
        EditedRole,
        DeliverySignRole,              // "", "pending", "read", "delivered", "clock"
        FileSizeTextRole,              // "" when the size is unknown
        ImageSourceRole,               // the single image's file URL once it is on disk, else ""
        GridItemsRole,                 // list of maps: name, isImage, source (file URL or ""), localPath, index
        CaptionRole,                   // the image caption ("" when blank)
        FileNameRole,                  // the Markdown attachment's name ("附件" when none)
        AttachmentIsImageRole,         // the Markdown attachment is an image
        RecalledTextRole,              // "你撤回了一条消息" / "对方撤回了一条消息"
        MessageIdRole,                 // the id ("id" cannot name a QML property)
        VoiceTextRole,                 // the voice placeholder's length: "{s}″"
        TruncatedRole,                 // the Markdown shown is the start of a longer text
        FirstOfDayRole,                // the oldest message of its local day: a separator goes above it
    };
    Q_ENUM(Role)

    explicit ChatScreenModel(QObject* parent = nullptr);

    // The conversation's messages, oldest first; this model shows them in the reverse order.
    void setSourceModel(ChatMessagesModel* source);
    ChatMessagesModel* sourceModel() const { return m_source; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The message of a row (none for a row that is not there).
    std::optional<MessageModel> messageAt(int row) const;
    std::optional<MessageModel> messageById(const QString& id) const;
    int rowOf(const QString& id) const;
    // The row of the source's row, and back (the order is reversed).
    int rowFromSource(int sourceRow) const { return sourceCount() - 1 - sourceRow; }

private:
    struct Derived {
        QString content; // the text the values below were computed from
        chatscreen::BubbleKind kind = chatscreen::BubbleKind::Text;
        QString display;
        QString linkHtml;
        QString linkHtmlDark;
        bool truncated = false;
    };
    const Derived& derived(const MessageModel& m) const;
    const MessageModel* recordAt(int row) const;
    int sourceCount() const;
    bool firstOfDay(int sourceRow) const;
    // The separator of the message just newer than a change may come or go with it.
    void refreshSeparatorOf(int sourceRow);

    QPointer<ChatMessagesModel> m_source;
    QList<QMetaObject::Connection> m_connections;
    int m_countBefore = 0; // the source's size before the change being made

    mutable QHash<QString, Derived> m_cache;
};

} // namespace lv
