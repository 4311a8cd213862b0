/*
 * Keeps the scale of a picture viewer and decides whether a drag closes it. setSizes() derives the
 * two reference scales; step(), pinchTo() and reset() then pick a scale and leave it to setScale()
 * to store and announce. A drag runs from swipeStarted() through pointersSeen() to swipeEnded().
 */
#include "shared/image_zoom.h"

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

bool same(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

} // namespace

void ImageZoom::setSizes(double imageWidth, double imageHeight, double viewWidth, double viewHeight)
{
    // Sizes not yet known leave the earlier scales in place and never reach the divisions.
    if (imageWidth <= 0 || imageHeight <= 0 || viewWidth <= 0 || viewHeight <= 0)
        return;
    // A 2000x1000 picture in a 1000x1000 view gives 0.5 and 1: whole at 0.5, covering at 1.
    const double sx = viewWidth / imageWidth;
    const double sy = viewHeight / imageHeight;
    m_initial = std::min(sx, sy);
    m_cover = std::max(sx, sy);
    m_scale = m_initial;
    emit changed();
}

void ImageZoom::reset()
{
    setScale(m_initial);
}

void ImageZoom::step()
{
    if (same(m_scale, m_initial))
        setScale(m_cover);
    else if (same(m_scale, m_cover) && !same(m_cover, 1.0))
        setScale(1.0);
    else
        setScale(m_initial);
}

void ImageZoom::pinchTo(double scale)
{
    setScale(std::clamp(scale, m_initial, std::max(m_initial, maxScale())));
}

void ImageZoom::setScale(double s)
{
    if (same(s, m_scale))
        return;
    m_scale = s;
    emit changed();
}

void ImageZoom::swipeStarted(double x, double y)
{
    m_startX = x;
    m_startY = y;
    m_maxPointers = 1;
}

void ImageZoom::pointersSeen(int count)
{
    m_maxPointers = std::max(m_maxPointers, count);
}

bool ImageZoom::swipeEnded(double x, double y, int pointerCount)
{
    pointersSeen(pointerCount);
    return swipeCloses(x - m_startX, y - m_startY, m_maxPointers, m_scale > m_initial + 1e-6);
}

bool ImageZoom::swipeCloses(double dx, double dy, int maxPointers, bool zoomedIn)
{
    // A drag of dy 130 and dx 50 closes; with dx 140 it does not.
    return maxPointers == 1 && !zoomedIn && dy > kSwipeCloseDistance && dy > std::abs(dx);
}

} // namespace lv
