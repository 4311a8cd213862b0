/*
 * Paints a round avatar from either a decoded picture or a letter on a gradient. The setters do
 * the costly work once per change (decoding, shrinking, picking the letter) and ask for a repaint;
 * paint then only reads the stored results. A null image is what selects the letter.
 */
#include "app/ui/agent_avatar_item.h"

#include "features/agents/models/agent_display.h"
#include "shared/theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace lv {

AgentAvatarItem::AgentAvatarItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), m_letter(AgentDisplay::avatarLetter(QString()))
{
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
}

void AgentAvatarItem::setAvatarBase64(const QString& base64)
{
    if (base64 == m_base64)
        return;
    m_base64 = base64;
    // The reduction below works on the shorter side and keeps the proportions: with a limit of
    // 256, a 1000 by 500 picture becomes 512 by 256, still enough to cover a square.
    m_image = AgentDisplay::decodeAvatar(base64);
    // A large picture is kept at a size an avatar can use.
    if (!m_image.isNull() && std::min(m_image.width(), m_image.height()) > kMaxSide)
        m_image = m_image.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    emit avatarChanged();
    update();
}

void AgentAvatarItem::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    m_letter = AgentDisplay::avatarLetter(name);
    emit nameChanged();
    update();
}

void AgentAvatarItem::setSize(qreal size)
{
    if (qFuzzyCompare(size, m_size))
        return;
    m_size = size;
    // Only the implicit size changes. An item given an explicit width and height keeps them, and
    // paint measures those, not m_size.
    setImplicitSize(size, size);
    emit sizeChanged();
    update();
}

void AgentAvatarItem::paint(QPainter* painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(circle);

    if (!m_image.isNull()) {
        // Scaled to cover the circle, centred.
        const QSizeF imageSize = m_image.size();
        // The larger ratio wins, so no gap is left inside the circle. A 512 by 256 image on a side
        // of 40 gives max(0.078, 0.156), is drawn 80 by 40, and loses 20 on the left and right to
        // the clip.
        const qreal scale = std::max(side / imageSize.width(), side / imageSize.height());
        const QSizeF drawn = imageSize * scale;
        const QRectF target(circle.center().x() - drawn.width() / 2, circle.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        painter->setClipPath(clip);
        painter->drawImage(target, m_image);
        return;
    }

    QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
    gradient.setColorAt(0, AppColors::gradientStart());
    gradient.setColorAt(1, AppColors::gradientEnd());
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawEllipse(circle);

    QFont font = painter->font();
    font.setBold(true);
    // A side of 40 gives 15.2, rounded to 15. The lower bound matters for tiny items, as a font's
    // pixel size must be above zero.
    font.setPixelSize(std::max(1, qRound(side * 0.38)));
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(circle, Qt::AlignCenter, m_letter);
}

} // namespace lv
