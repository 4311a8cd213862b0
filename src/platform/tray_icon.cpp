/*
 * Turns a TrayStatus into what the system tray shows: an icon with the unread count, a tooltip,
 * and a menu line while a recording runs. setStatus() takes each new state, gets its texts from
 * the free functions and redraws the icon only when the badge text changes. Menu choices and
 * clicks go the other way, out through the signals of TrayIcon.
 */
#include "platform/tray_icon.h"

#include <QAction>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

namespace lv {

QString recordingElapsedText(int seconds)
{
    // Negative input counts as 0. 65 gives "1:05"; 3725 gives "1:02:05", where the minutes are
    // 3725 / 60 % 60 = 2, padded to two digits only because an hour precedes them.
    seconds = std::max(0, seconds);
    const int h = seconds / 3600;
    const QString mmss = QStringLiteral("%1:%2")
                             .arg(seconds / 60 % 60, h > 0 ? 2 : 1, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + u':' + mmss : mmss;
}

QString trayBadgeText(int unreadTotal)
{
    if (unreadTotal <= 0)
        return QString();
    return unreadTotal > 99 ? QStringLiteral("99+") : QString::number(unreadTotal);
}

QString trayRecordingLine(const TrayStatus& status)
{
    if (!status.recording)
        return QString();
    return (status.paused ? QStringLiteral("❚❚ 录音已暂停 ") : QStringLiteral("● 录音中 ")) + recordingElapsedText(status.recordingSeconds);
}

QString trayToolTip(const TrayStatus& status)
{
    QString tip = QStringLiteral("LumenVale");
    if (status.unreadTotal > 0)
        tip += QStringLiteral(" · %1 条未读消息").arg(status.unreadTotal);
    const QString recording = trayRecordingLine(status);
    if (!recording.isEmpty())
        tip += u'\n' + recording;
    return tip;
}

QImage trayIconImage(int size, const QString& badge)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The mark: a rounded square in the accent gradient with a white "L".
    const qreal inset = size * 0.06;
    // All measures are fractions of size, so the picture keeps its proportions: at 64 the inset is
    // 3.84 and the square 56.32 wide.
    const QRectF mark(inset, inset, size - 2 * inset, size - 2 * inset);
    QLinearGradient gradient(mark.topLeft(), mark.bottomRight());
    gradient.setColorAt(0, QColor(0x5E, 0x6F, 0xFF));
    gradient.setColorAt(1, QColor(0x8C, 0x7B, 0xB8));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(mark, size * 0.22, size * 0.22);
    QFont font;
    font.setBold(true);
    font.setPixelSize(int(size * 0.62));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(mark, Qt::AlignCenter, QStringLiteral("L"));
    if (!badge.isEmpty()) {
        // The count on a red disc in the upper right corner, wide enough for "99+".
        const qreal h = size * 0.56;
        // The disc widens to the left with the text: at size 32 it is 17.92 wide for one digit (a
        // circle), 21.12 for two and 24.96 for "99+".
        const qreal w = badge.size() > 2 ? size * 0.78 : (badge.size() > 1 ? size * 0.66 : h);
        const QRectF disc(size - w, 0, w, h);
        p.setBrush(QColor(0xEF, 0x44, 0x44));
        // The outline never gets thinner than one pixel: size 16 would give 0.5, size 64 gives 2.
        p.setPen(QPen(Qt::white, std::max(1.0, size / 32.0)));
        p.drawRoundedRect(disc, h / 2, h / 2);
        QFont small;
        small.setBold(true);
        small.setPixelSize(int(h * (badge.size() > 2 ? 0.58 : 0.72)));
        p.setFont(small);
        p.setPen(Qt::white);
        p.drawText(disc, Qt::AlignCenter, badge);
    }
    return image;
}

QtSystemTrayIcon::QtSystemTrayIcon(bool openOnDoubleClick, QObject* parent) : TrayIcon(parent)
{
    m_tray = new QSystemTrayIcon(this);
    // Has no parent, and setContextMenu() does not take ownership, so the destructor deletes it.
    m_menu = new QMenu();
    QAction* open = m_menu->addAction(QStringLiteral("打开 LumenVale"));
    connect(open, &QAction::triggered, this, &TrayIcon::openRequested);
    m_recording = m_menu->addAction(QString());
    m_recording->setVisible(false);
    connect(m_recording, &QAction::triggered, this, &TrayIcon::recordingRequested);
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(QStringLiteral("退出"));
    connect(quit, &QAction::triggered, this, &TrayIcon::quitRequested);
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this, openOnDoubleClick](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::MiddleClick
            || (openOnDoubleClick && why == QSystemTrayIcon::DoubleClick))
            emit openRequested();
    });
    // m_badge starts as "-", which no badge text equals, so this call sets an icon even without
    // unread messages, before show() needs one.
    setStatus(TrayStatus{});
    m_tray->show();
}

QtSystemTrayIcon::~QtSystemTrayIcon()
{
    // Hidden first, so that the icon cannot open a menu that is being deleted.
    m_tray->hide();
    delete m_menu;
}

void QtSystemTrayIcon::setStatus(const TrayStatus& status)
{
    m_status = status;
    const QString badge = trayBadgeText(status.unreadTotal);
    // Compares texts, not counts: going from 100 to 250 unread messages leaves "99+" and saves
    // drawing six pictures, while the tooltip still gets the new number.
    if (badge != m_badge) {
        m_badge = badge;
        QIcon icon;
        for (int size : {16, 22, 24, 32, 48, 64})
            icon.addPixmap(QPixmap::fromImage(trayIconImage(size, badge)));
        m_tray->setIcon(icon);
    }
    m_tray->setToolTip(trayToolTip(status));
    const QString line = trayRecordingLine(status);
    m_recording->setText(line);
    m_recording->setVisible(!line.isEmpty());
}

} // namespace lv
