#include "app/ui/theme_transition_item.h"

#include <QEasingCurve>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace lv {

ThemeTransitionItem::ThemeTransitionItem(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setVisible(false);
}

void ThemeTransitionItem::setTheme(ThemeNotifier* theme)
{
    if (theme == m_theme)
        return;
    if (m_theme)
        disconnect(m_theme, nullptr, this, nullptr);
    m_theme = theme;
    if (m_theme)
        connect(m_theme, &ThemeNotifier::aboutToChange, this, &ThemeTransitionItem::keepOldLook);
    emit themeChanged();
}

void ThemeTransitionItem::keepOldLook()
{
    QQuickWindow* w = window();
    if (!w || !w->isExposed() || w->width() <= 0 || w->height() <= 0)
        return; // nothing shown yet: the first look is simply the new one
    // The scene is drawn once more as it stands, before any colour has changed (a fade still
    // running is part of the picture).
    QImage picture = w->grabWindow();
    if (picture.isNull())
        return;
    const bool wasRunning = running();
    m_picture = std::move(picture);
    m_pictureChanged = true;
    setOpacity(1.0);
    setVisible(true);
    update();
    m_clock.start();
    if (!m_frames)
        m_frames = connect(w, &QQuickWindow::afterAnimating, this, &ThemeTransitionItem::step);
    if (!wasRunning)
        emit runningChanged();
}

void ThemeTransitionItem::step()
{
    const double t = double(m_clock.elapsed()) / ThemeNotifier::kAnimationMs;
    if (t >= 1.0) {
        finish();
        return;
    }
    setOpacity(1.0 - QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t));
    update(); // asks for the next frame, which takes the next step
}

void ThemeTransitionItem::finish()
{
    disconnect(m_frames);
    m_frames = {};
    setVisible(false);
    m_picture = QImage();
    m_pictureChanged = true;
    update();
    emit runningChanged();
}

QSGNode* ThemeTransitionItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    if (m_picture.isNull()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    if (m_pictureChanged) {
        node->setTexture(window()->createTextureFromImage(m_picture));
        m_pictureChanged = false;
    }
    // The picture covers the window; this item lies over the whole window.
    const QPointF origin = mapFromScene(QPointF(0, 0));
    node->setRect(QRectF(origin, QSizeF(window()->width(), window()->height())));
    return node;
}

} // namespace lv
