#pragma once
// The zoom of the image viewer: the scale that shows the whole picture (initial), the one that
// covers the screen, and the picture's actual pixels; a double tap steps initial → covering →
// actual → initial (from any other zoomed scale, back to initial); pinching stays between the
// initial scale and three times the covering one. A downward swipe closes the viewer: one pointer
// from start to end, the picture not zoomed in, released more than 120 below where it went down
// and further down than sideways.

#include <QObject>

namespace lv {

class ImageZoom : public QObject {
    Q_OBJECT
    Q_PROPERTY(double scale READ scale NOTIFY changed)
    Q_PROPERTY(double initialScale READ initialScale NOTIFY changed)
    Q_PROPERTY(double coverScale READ coverScale NOTIFY changed)
    Q_PROPERTY(double pinchStart MEMBER m_pinchStart)
public:
    static constexpr double kSwipeCloseDistance = 120;

    explicit ImageZoom(QObject* parent = nullptr) : QObject(parent) {}

    double scale() const { return m_scale; }
    double initialScale() const { return m_initial; }
    double coverScale() const { return m_cover; }
    double maxScale() const { return 3 * m_cover; }

    // The picture's size and the screen's; the scale goes back to initial.
    Q_INVOKABLE void setSizes(double imageWidth, double imageHeight, double viewWidth, double viewHeight);
    Q_INVOKABLE void reset();
    Q_INVOKABLE void step();
    Q_INVOKABLE void pinchTo(double scale);

    // A drag on the picture. pointerCount: the most pointers seen during the gesture.
    Q_INVOKABLE void swipeStarted(double x, double y);
    Q_INVOKABLE void pointersSeen(int count);
    // Whether the gesture that ends here closes the viewer.
    Q_INVOKABLE bool swipeEnded(double x, double y, int pointerCount = 1);

    static bool swipeCloses(double dx, double dy, int maxPointers, bool zoomedIn);

signals:
    void changed();

private:
    void setScale(double s);

    double m_initial = 1;
    double m_cover = 1;
    double m_scale = 1;
    double m_pinchStart = 1;
    double m_startX = 0;
    double m_startY = 0;
    int m_maxPointers = 0;
};

} // namespace lv
