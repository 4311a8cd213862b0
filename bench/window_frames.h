#pragma once
// What the screen benchmarks share: finding a visible item by name in a window, timing one
// rendered frame, and percentiles of the timings.

#include <QElapsedTimer>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <algorithm>

namespace lvbench {

inline double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const qsizetype i = std::min<qsizetype>(v.size() - 1, qsizetype(p * double(v.size() - 1) + 0.5));
    return v.at(i);
}

// The first visible item named name, breadth first below root.
inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> queue{root};
    while (!queue.isEmpty()) {
        QQuickItem* item = queue.takeFirst();
        if (item->objectName() == name && item->isVisible())
            return item;
        queue.append(item->childItems());
    }
    return nullptr;
}

// Renders one frame of window now; its duration in milliseconds.
inline double frameMs(QQuickWindow* window)
{
    QElapsedTimer t;
    t.start();
    window->grabWindow();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace lvbench
