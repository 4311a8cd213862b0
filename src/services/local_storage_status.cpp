/*
 * Tracks which places currently fail to write and why, and turns that into one user message per
 * cause and a repeating retry signal. reportFailure() and reportSuccess() change m_failing under
 * the mutex on the caller's thread, then pass a functor to the status's thread, where m_told,
 * m_message and the timer are changed. There apply() compares the told causes with those that
 * still last, and starts or stops the timer. The mutex must be free before the functor runs, since
 * lasts() takes it again.
 */
#include "services/local_storage_status.h"

#include "shared/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace lv {

namespace {

const Logger& log()
{
    static const Logger l(QStringLiteral("LocalStorage"));
    return l;
}

// Room a write needs beyond its own bytes (file system blocks, the journal of a database).
constexpr qint64 kSpareBytes = 256 * 1024;

QString causeName(LocalStorageStatus::Cause c)
{
    switch (c) {
    case LocalStorageStatus::Cause::DiskFull:
        return QStringLiteral("disk full");
    case LocalStorageStatus::Cause::NoAccess:
        return QStringLiteral("no write access");
    case LocalStorageStatus::Cause::Damaged:
        return QStringLiteral("damaged cache");
    }
    return {};
}

} // namespace

LocalStorageStatus& LocalStorageStatus::instance()
{
    static LocalStorageStatus* status = [] {
        auto* s = new LocalStorageStatus; // lives for the whole run
        // The first call may come from a worker thread, so the object, with its child timer, is
        // moved to the application's thread; without an application object it stays where it was
        // made.
        if (QCoreApplication* app = QCoreApplication::instance())
            s->moveToThread(app->thread());
        return s;
    }();
    return *status;
}

LocalStorageStatus::LocalStorageStatus() : m_retry(new QTimer(this))
{
    m_retry->setInterval(m_retryMs);
    connect(m_retry, &QTimer::timeout, this, &LocalStorageStatus::retryDue);
}

void LocalStorageStatus::setRetryIntervalMs(int ms)
{
    m_retryMs = ms;
    m_retry->setInterval(ms);
}

void LocalStorageStatus::reportFailure(Place place, Cause cause)
{
    {
        QMutexLocker lock(&m_mutex);
        QSet<Place>& places = m_failing[cause];
        // A repeat of a known failure ends here, so a place that fails on each retry posts no
        // further work.
        if (places.contains(place))
            return;
        places.insert(place);
    }
    // Remember which place came first for the text.
    QMetaObject::invokeMethod(this, [this, place, cause] {
        // A queued functor can run after a success has already ended the cause, hence the second
        // look at lasts(). If Messages was told for a full disk, SearchIndex failing with it too
        // finds the cause in m_told and stays silent.
        if (m_told.contains(cause) || !lasts(cause))
            return;
        m_told.insert(cause);
        m_message = textFor(cause, place);
        log().warning(QStringLiteral("Local storage problem (%1): the user is told").arg(causeName(cause)));
        emit messageChanged();
        emit told(m_message);
        apply();
    }, Qt::AutoConnection);
}

void LocalStorageStatus::reportSuccess(Place place)
{
    {
        QMutexLocker lock(&m_mutex);
        bool changed = false;
        for (auto it = m_failing.begin(); it != m_failing.end(); ++it)
            changed |= it->remove(place);
        if (!changed)
            return;
    }
    QMetaObject::invokeMethod(this, [this] { apply(); }, Qt::AutoConnection);
}

void LocalStorageStatus::apply()
{
    bool any = false;
    for (const Cause c : {Cause::DiskFull, Cause::NoAccess, Cause::Damaged}) {
        if (lasts(c)) {
            any = true;
        } else if (m_told.remove(c)) {
            log().info(QStringLiteral("Local storage problem over: %1").arg(causeName(c)));
        }
    }
    // The message goes only when the last cause ends: with two causes told, the end of the second
    // leaves its text in place while the first lasts.
    if (!any && !m_message.isEmpty()) {
        m_message.clear();
        emit messageChanged();
    }
    // A running timer is left alone, as start() would begin the interval anew and frequent reports
    // could put the retry off.
    if (any && !m_retry->isActive())
        m_retry->start();
    else if (!any)
        m_retry->stop();
}

bool LocalStorageStatus::isFailing(Place place) const
{
    QMutexLocker lock(&m_mutex);
    for (const QSet<Place>& places : m_failing)
        if (places.contains(place))
            return true;
    return false;
}

bool LocalStorageStatus::isFailing(Place place, Cause cause) const
{
    QMutexLocker lock(&m_mutex);
    return m_failing.value(cause).contains(place);
}

bool LocalStorageStatus::lasts(Cause cause) const
{
    QMutexLocker lock(&m_mutex);
    return !m_failing.value(cause).isEmpty();
}

QString LocalStorageStatus::message() const { return m_message; }

void LocalStorageStatus::_reset()
{
    {
        QMutexLocker lock(&m_mutex);
        m_failing.clear();
    }
    m_told.clear();
    m_message.clear();
    m_retry->stop();
}

QString LocalStorageStatus::textFor(Cause cause, Place place)
{
    switch (cause) {
    case Cause::DiskFull:
        switch (place) {
        case Place::Messages:
            return QStringLiteral("磁盘空间不足，消息暂未保存到本地");
        case Place::SearchIndex:
            return QStringLiteral("磁盘空间不足，搜索索引暂未更新");
        case Place::Recordings:
            return QStringLiteral("磁盘空间不足，录音信息暂未保存");
        }
        break;
    case Cause::NoAccess:
        switch (place) {
        case Place::Messages:
            return QStringLiteral("无法写入本地文件夹，消息暂未保存到本地");
        case Place::SearchIndex:
            return QStringLiteral("无法写入搜索索引，搜索结果可能不完整");
        case Place::Recordings:
            return QStringLiteral("无法写入录音文件夹，录音信息暂未保存");
        }
        break;
    case Cause::Damaged:
        return QStringLiteral("本地消息缓存已损坏，部分消息无法显示");
    }
    return {};
}

LocalStorageStatus::Cause LocalStorageStatus::classifyWriteFailure(const QString& path, qint64 bytesNeeded)
{
    // The nearest folder that exists tells the file system.
    QString probe = QFileInfo(path).absolutePath();
    // Climbs until a folder exists; the root is its own parent, which ends the loop.
    while (!probe.isEmpty() && !QFileInfo(probe).isDir()) {
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            break;
        probe = parent;
    }
    const QStorageInfo storage(probe);
    if (storage.isValid()) {
        const qint64 available = storage.bytesAvailable();
        // A need of 1,000,000 bytes with 1,200,000 available counts as a full disk, because
        // 262,144 spare bytes raise the need to 1,262,144.
        if (available >= 0 && available < std::max<qint64>(bytesNeeded, 0) + kSpareBytes)
            return Cause::DiskFull;
    }
    return Cause::NoAccess;
}

} // namespace lv
