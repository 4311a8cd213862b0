#pragma once
// The chat message record and its attachments, as read from REST pages, hub events and the local
// cache file, and written back to the cache.
//
// Records are plain values: copy them freely, change them only through copyWith().
//
// Parsing is strict and THROWS: fromJson() raises lv::ModelParseError when a required key is
// missing, a value has another JSON type than its field, or a date text is not ISO 8601. Every
// key is read in camel case first and, when that value is absent or null, in Pascal case
// ("mediaUrl", then "MediaUrl"). tryFromJson() is the non-throwing form for callers that prefer
// an optional.
//
// Dates are QDateTime values (milliseconds) with the microseconds below the millisecond kept
// beside them (micros): toJson() writes "yyyy-MM-ddTHH:mm:ss.zzzZ", with three more digits before
// the "Z" when those microseconds are not zero, so a server time survives the cache unchanged and
// orders messages sent within one millisecond.

#include "models/iso_date_time.h"
#include "models/model_parse_error.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <limits>
#include <optional>

namespace lv {

// Content kinds of a message.
enum class MessageContentType : int {
    Text = 0,
    Markdown = 1,
    Image = 2,
    File = 3, // an audio MIME type makes it a voice message
    Voice = 4, // content is "voice:{durationMs}"
    ToolCall = 5, // never kept in a conversation or written to the cache
};

// Sender kinds of a message.
enum class MessageSenderType : int {
    User = 0,
    Agent = 1,
};

// One attachment. All fields optional; localPath is known only on this machine.
struct MediaItemModel {
    std::optional<QString> mediaUrl;
    std::optional<qint64> mediaBytes;
    std::optional<QString> mediaMime;
    std::optional<QString> mediaFileName;
    std::optional<QString> localPath;

    // Throws ModelParseError when a present (non-null) value has the wrong type.
    static MediaItemModel fromJson(const QJsonObject& json);
    // The five camel-case keys in field order; absent values written as null.
    QJsonObject toJson() const;
    // Replaces localPath; none keeps the current one.
    MediaItemModel copyWith(std::optional<QString> localPath) const;

    bool operator==(const MediaItemModel&) const = default;
};

// The values copyWith() may change. A field left empty keeps the current value, so nothing can be
// cleared through copyWith(). Use with designated initializers:
//     msg.copyWith({.isRead = true, .readAt = now})
// (Build the MessageChanges in a local variable before passing it into a co_await expression.)
struct MessageChanges {
    std::optional<QString> content;
    std::optional<int> contentType;
    std::optional<QDateTime> editedAt;
    std::optional<bool> isDelivered;
    std::optional<bool> isRead;
    std::optional<bool> isRecalled;
    std::optional<QString> localPath;
    std::optional<QList<MediaItemModel>> mediaItems;
    std::optional<QDateTime> readAt;
};

struct MessageModel {
    QString id;
    QString agentId;
    int senderType = 0; // 0 user, 1 agent
    QString content;
    QDateTime sentAt;
    bool isDelivered = false;
    bool isRead = false;
    std::optional<QDateTime> readAt;
    int contentType = 0; // see MessageContentType
    bool isRecalled = false;
    std::optional<QDateTime> editedAt;
    std::optional<QString> mediaUrl;
    std::optional<qint64> mediaBytes;
    std::optional<QString> mediaMime;
    std::optional<QString> mediaFileName;
    std::optional<QList<MediaItemModel>> mediaItems; // never an empty list
    std::optional<QString> localPath;
    // The microseconds (0..999) below the millisecond of sentAt, readAt and editedAt. A date
    // replaced through copyWith() has none.
    struct SubMilliseconds {
        qint16 sentAt = 0;
        qint16 readAt = 0;
        qint16 editedAt = 0;
        bool operator==(const SubMilliseconds&) const = default;
    } micros;

    // Strict parse; throws ModelParseError (see the top of this file).
    static MessageModel fromJson(const QJsonObject& json);
    // As fromJson(), returning none instead of throwing; error (when given) receives the reason.
    static std::optional<MessageModel> tryFromJson(const QJsonObject& json, QString* error = nullptr);

    // Exactly the seventeen camel-case keys in field order, nulls written, dates in UTC with "Z".
    QJsonObject toJson() const;
    // (A QJsonObject keeps its keys sorted; toJsonLine() is the form that keeps the field order.)
    // The compact JSON text of the record with the keys in field order, as one line of the cache
    // file (no line feed). Strings escape only quote, backslash and control characters.
    QByteArray toJsonLine() const;
    // Appends toJsonLine() to out.
    void appendJsonLine(QByteArray& out) const;

    // id, agentId, senderType, sentAt and the single-attachment fields never change.
    MessageModel copyWith(const MessageChanges& changes) const;

    // contentType 4, or contentType 3 with an audio/* MIME type (any letter case).
    bool isVoice() const;
    // contentType 3 without an audio/* MIME type.
    bool isFile() const;
    bool isUser() const { return senderType == int(MessageSenderType::User); }
    bool isAgent() const { return senderType == int(MessageSenderType::Agent); }
    // mediaItems when present and not empty; else a one-element list from the single-attachment
    // fields when mediaUrl is present and not empty; else empty.
    QList<MediaItemModel> attachmentItems() const;
    // Duration of a voice message from its "voice:{ms}" content; 0 when there is no number.
    qint64 voiceDurationMs() const { return voiceDurationFromContent(content); }
    static qint64 voiceDurationFromContent(const QString& content);

    // sentAt in microseconds since the epoch (the ordering key, with id to break ties). Dates more
    // than about 292,000 years from 1970 do not fit: they get the greatest (or least) key, so they
    // keep their place after (or before) every other date and among themselves go by id.
    qint64 sentAtMicros() const { return microsKey(sentAt.toMSecsSinceEpoch(), micros.sentAt); }
    static constexpr qint64 microsKey(qint64 ms, int micros)
    {
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        constexpr qint64 kMin = std::numeric_limits<qint64>::min();
        if (ms > (kMax - 999) / 1000)
            return kMax;
        if (ms < kMin / 1000 + 1)
            return kMin;
        return ms * 1000 + micros;
    }

    bool operator==(const MessageModel&) const = default;
};

} // namespace lv

Q_DECLARE_METATYPE(lv::MessageModel)
Q_DECLARE_METATYPE(lv::MediaItemModel)
