#pragma once
// The local conversation cache: one file "messages.msg" per agent, in the agent's download folder,
// holding one compact JSON object (MessageModel::toJsonLine()) per line, each line ended by a line
// feed. Readers accept "\n", "\r\n" and "\r", ignore white space around a line, skip blank lines
// and skip (logging at the fine level) every line that is not a valid message record. Tool-call
// records (contentType 5) are never written nor returned.
//
// Every operation is asynchronous: the file work runs on a worker thread and the returned task
// completes on the caller's (UI) thread. None of them fails: problems are logged and swallowed. A
// caller may start an operation and not wait for it. A write that fails for want of space or access
// is reported to LocalStorageStatus (place Messages), and a successful one ends such a failure.
//
// messages.msg is private to the user (0600) although its folder, in the Downloads folder beside
// the downloaded attachments, keeps the user's normal mode.
//
// Operations on one file run one after another in the order they were started, so a load sees
// every earlier save, and overlapping saves leave the newest snapshot on disk (a save that is
// directly followed by a newer save of the same file, with no other operation started between
// them, is dropped while it waits: nothing could observe it before it is overwritten).
//
// Saving and removing replace the file atomically: the new content goes to a temporary file in the
// same folder, is flushed to disk and then renamed over messages.msg. A crash or power loss at any
// moment leaves either the old or the new complete file, never a truncated one. A temporary file
// that such a crash left beside messages.msg ("messages.msg.XXXXXX") is removed by the next
// operation on the file.
//
// The agent's folder ("{Downloads}/lumenvale/{agent folder}") is worked out by the attachment
// download layout; this service takes the folder path as given.

#include "models/message.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>

namespace lv {

class ChatStorageService {
public:
    ChatStorageService() = delete;

    static constexpr const char* kFileName = "messages.msg";

    // folder + "/" + "messages.msg" (always a forward slash).
    static QString getMsgFilePath(const QString& folder);

    // loadMessagesFromFile(getMsgFilePath(folder)).
    static QCoro::Task<QList<MessageModel>> loadMessages(QString folder);
    // The records of the file, without tool calls, sorted by sentAt and then id. Empty when the
    // file does not exist (no log) or cannot be read (logged as a warning).
    static QCoro::Task<QList<MessageModel>> loadMessagesFromFile(QString file);
    // loadMessages() with what went wrong: how many lines were skipped as corrupt, or that the file
    // exists and cannot be read.
    struct LoadReport {
        QList<MessageModel> messages;
        int skippedLines = 0;
        bool unreadable = false;
        bool damaged() const { return skippedLines > 0 || unreadable; }
    };
    static QCoro::Task<LoadReport> loadMessagesReport(QString folder);
    // Replaces messages.msg in folder (created with its parents) with the given list, in its
    // order, without tool calls. An empty list writes a file holding one line feed.
    static QCoro::Task<> saveMessages(QString folder, QList<MessageModel> messages);
    // Drops the lines whose record id (id, else Id) is in ids, and every line that is not a JSON
    // object; keeps the others trimmed, in order. A file left with no line becomes empty.
    static QCoro::Task<> removeMessagesFromFile(QString file, QSet<QString> ids);
    // Deletes messages.msg in folder if it exists.
    static QCoro::Task<> deleteMessages(QString folder);

    // ---- the file format, without any file access (also used by the benchmark and tests) ----

    struct ParseResult {
        QList<MessageModel> messages; // filtered and sorted
        QStringList corruptLineErrors; // one reason per skipped line, in file order
    };
    // Parses the content of a messages.msg file.
    static ParseResult parseFileContent(const QByteArray& content);
    // The content saveMessages() writes for messages.
    static QByteArray encodeFileContent(const QList<MessageModel>& messages);
    // Calls fn for every non-blank line of content, trimmed of white space at both ends (Unicode
    // white space such as U+00A0 and U+3000, and byte order marks, included); "\n", "\r\n" and
    // "\r" all end a line, the last line needs no ending.
    static void forEachLine(const QByteArray& content, const std::function<void(QByteArrayView)>& fn);
    // Parses one line (already trimmed) into a record; none with a reason when it is not one.
    static std::optional<MessageModel> parseLine(QByteArrayView line, QString* error = nullptr);

    // For crash-safety tests only: called on the worker thread after the new content has been
    // fully written to the temporary file and before it replaces messages.msg.
    static void _setBeforeReplaceHook(std::function<void(const QString& file)> hook);

private:
    static QCoro::Task<LoadReport> loadReport(QString file);
};

} // namespace lv
