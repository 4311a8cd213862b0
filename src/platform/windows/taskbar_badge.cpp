/*
 * Shows a count on the application's taskbar button. From Qt 6.5 on,
 * QGuiApplication::setBadgeNumber() does this, and 0 clears it. With older Qt the count is drawn
 * as an icon and laid over the button of a visible window through ITaskbarList3; setCount() and
 * remove() then throw std::runtime_error when there is no such window or the shell refuses.
 */
#include "platform/windows/taskbar_badge.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWindow>
#include <stdexcept>

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#include <windows.h>
#include <shobjidl.h>
#endif

namespace lv {

std::unique_ptr<AppBadge> AppBadge::createDefault()
{
    return std::make_unique<TaskbarBadge>();
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)

bool TaskbarBadge::isSupported() const
{
    return qGuiApp != nullptr;
}

void TaskbarBadge::setCount(int count)
{
    QGuiApplication::setBadgeNumber(count);
}

void TaskbarBadge::remove()
{
    QGuiApplication::setBadgeNumber(0);
}

#else

namespace {

// The overlay belongs to one window's button, so the first visible top-level window stands for the
// application; null when none is visible.
HWND mainWindowHandle()
{
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* w : windows)
        if (w->isVisible())
            return reinterpret_cast<HWND>(w->winId());
    return nullptr;
}

// A red disc with the count ("99+" above 99), as a 32x32 icon.
HICON drawBadgeIcon(int count)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xE5, 0x39, 0x35));
    p.setPen(Qt::NoPen);
    p.drawEllipse(image.rect());
    QFont font = p.font();
    font.setBold(true);
    // Longer text gets a smaller font to fit the disc: 7 is drawn at 19 pixels, 42 at 15 and "99+"
    // at 11.
    font.setPixelSize(count > 99 ? 11 : (count > 9 ? 15 : 19));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, count > 99 ? QStringLiteral("99+") : QString::number(count));
    // Painting must be finished before the image is converted.
    p.end();
    return image.toHICON();
}

// A null icon takes the overlay away, which is how remove() works. The icon stays the caller's.
void setOverlay(HICON icon, const wchar_t* description)
{
    HWND hwnd = mainWindowHandle();
    if (!hwnd)
        throw std::runtime_error("no visible window for the taskbar badge");
    ITaskbarList3* taskbar = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&taskbar));
    if (FAILED(hr) || !taskbar)
        throw std::runtime_error("ITaskbarList3 unavailable");
    hr = taskbar->HrInit();
    if (SUCCEEDED(hr))
        hr = taskbar->SetOverlayIcon(hwnd, icon, description);
    // Released before the result is checked, so that the throw below does not leak the interface.
    taskbar->Release();
    if (FAILED(hr))
        throw std::runtime_error("SetOverlayIcon failed");
}

} // namespace

bool TaskbarBadge::isSupported() const
{
    return qGuiApp != nullptr;
}

void TaskbarBadge::setCount(int count)
{
    HICON icon = drawBadgeIcon(count);
    const std::wstring text = QString::number(count).toStdWString();
    // setOverlay() may throw and does not take the icon over, so it is destroyed on both paths.
    try {
        setOverlay(icon, text.c_str());
    } catch (...) {
        DestroyIcon(icon);
        throw;
    }
    DestroyIcon(icon);
}

void TaskbarBadge::remove()
{
    setOverlay(nullptr, L"");
}

#endif

} // namespace lv
