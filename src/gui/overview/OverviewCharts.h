#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace velmora {

// The overview's two charts, drawn by the program: a title, the plot with a
// value axis of round steps, the category labels whole, and a legend. The
// values are in the unit the window chose (yuan or 万元); the charts only
// draw them.

// Horizontal bars, one per category, each the series' values laid end to end
// from 0 (negative values to the left). Categories run from the bottom up.
class StackedBarChart : public QWidget {
    Q_OBJECT
public:
    struct Series {
        QString name;
        QColor colour;
        std::vector<qreal> values; // one per category
    };

    explicit StackedBarChart(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setData(const QStringList& categories, std::vector<Series> series);
    const QString& title() const { return m_title; }
    const QStringList& categories() const { return m_categories; }
    const std::vector<Series>& series() const { return m_series; }
    // The category whose bar is under `point`; -1 for none.
    int categoryAt(const QPoint& point) const;
    // Where the bar of category `index` is drawn (empty for a bar of 0).
    QRect barRect(int index) const;

signals:
    void categoryClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Geometry;
    Geometry geometry() const;

    QString m_title;
    QStringList m_categories;
    std::vector<Series> m_series;
};

// A line through one value per category (the months), points marked.
class LineChart : public QWidget {
    Q_OBJECT
public:
    explicit LineChart(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setData(const QStringList& categories, std::vector<qreal> values);
    const QString& title() const { return m_title; }
    const QStringList& categories() const { return m_categories; }
    const std::vector<qreal>& values() const { return m_values; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QStringList m_categories;
    std::vector<qreal> m_values;
};

// Round steps of an axis from `low` to `high` (low <= 0 <= high): about
// `count` steps of 1, 2 or 5 times a power of ten, covering both ends.
struct AxisSteps {
    qreal low = 0;
    qreal high = 1;
    qreal step = 1;
    static AxisSteps cover(qreal low, qreal high, int count = 5);
};

} // namespace velmora
