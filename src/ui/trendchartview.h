#pragma once
// The trend's chart: the mouse wheel zooms the time axis around the time
// under the pointer.
#include <QChartView>

namespace kt {

class TrendChartView : public QChartView
{
    Q_OBJECT
public:
    using QChartView::QChartView;

signals:
    // `x` the time under the pointer (ms since the epoch); `factor` < 1 closer.
    void timeZoom(qreal x, double factor);

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const QPointF at = chart()->mapToValue(chart()->mapFromScene(mapToScene(event->position().toPoint())));
        const int steps = event->angleDelta().y() / 120;
        if (steps == 0) {
            event->ignore();
            return;
        }
        emit timeZoom(at.x(), steps > 0 ? 0.8 : 1.25);
        event->accept();
    }
};

} // namespace kt
