#pragma once
// SearchHistoryFetcher: brings the server's history of every conversation onto this device, in the
// background, so that searching everything also finds conversations never opened here. For each
// agent of the account, one at a time, it pages back from the oldest message the conversation's
// cache holds (or from the newest, when there is no cache) until the server has no more, writing
// each page into the cache (messages.msg), which the search index follows. A conversation fetched
// to its start is recorded and, on later runs, only asked for what is newer than its cache.
//
// Nothing is fetched twice: pages start where the cache ends. A conversation whose holder exists
// in this run (the chat was opened) is left to it, since the holder writes the same cache. A
// failure pauses the work (5 s, doubling up to 5 min); resume() (after a reconnect) retries at
// once. stop() (sign-out) ends the run; start() begins a new one.

#include "models/message.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

namespace lv {

class ApiService;
class Timer;

struct SearchHistoryDependencies {
    ApiService* api = nullptr; // required, not owned
    // Whether a conversation holder of the agent exists (it owns the cache then).
    std::function<bool(const QString& agentId)> isOpen;
    // The agent's cache folder (also holds messages.msg).
    std::function<QString(const QString& agentId, const QString& agentName)> folderOf;
    // Told after each cache write, with the whole list written (the index follows it).
    std::function<void(const QString& agentId, const QString& folder, const QList<MessageModel>& cached)> cacheWritten;
    // A small file that records the conversations fetched to their start.
    QString recordFile;
};

class SearchHistoryFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 100;
    static constexpr int kCatchUpPageSize = 200;
    static constexpr int kFirstPauseMs = 5000;
    static constexpr int kMaxPauseMs = 300000;

    explicit SearchHistoryFetcher(SearchHistoryDependencies deps, QObject* parent = nullptr);
    ~SearchHistoryFetcher() override;

    // Begins a run over the account's conversations (nothing when one is under way).
    void start();
    // Ends the run under way (its request's answer is dropped).
    void stop();
    // After a pause for a failure: tries again now.
    void resume();

    bool running() const { return m_running; }
    bool paused() const { return m_paused; }
    // Conversations handled in this run, of total (0 of 0 before the agents are known).
    int done() const { return m_done; }
    int total() const { return m_total; }

signals:
    // running, paused, done or total changed.
    void progressChanged();
    // A conversation's history reached the cache (the index follows it).
    void conversationFetched(const QString& agentId);

private:
    QCoro::Task<> run(quint64 generation);
    // One conversation: true when handled (fetched, left to its holder), false when stopped.
    QCoro::Task<bool> fetchConversation(quint64 generation, QString agentId, QString name);
    // Waits out the pause after a failure; false when the run was stopped meanwhile.
    QCoro::Task<bool> pauseAfterFailure(quint64 generation, QString what);
    bool current(quint64 generation) const { return generation == m_generation && m_running; }
    void setProgress(int done, int total);
    void loadRecord();
    void saveRecord() const;

    SearchHistoryDependencies m_deps;
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_paused = false;
    int m_done = 0;
    int m_total = 0;
    qint64 m_pauseMs = kFirstPauseMs;
    Timer* m_pause = nullptr;
    QSet<QString> m_complete; // agents fetched to their start
};

} // namespace lv
