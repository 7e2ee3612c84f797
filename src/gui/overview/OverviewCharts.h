#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

class QPainter;

namespace velmora {

// The overview's two charts, drawn by the program. Each lays itself out in
// a rectangle for a font and paints there, so the window, the picture files
// and the printer get the same drawing; the window shows them as widgets.
// The values are what the window chose to plot; every figure written as
// text comes to the charts as text.

// One row per category, top to bottom: its label whole on the left, a bar of
// the series' parts laid end to end from 0 (negative parts to the left) on a
// scale of per cent, and a note (the amounts) written beside it on the right.
// Every row gets its height: the chart asks for the height of all of them.
class StackedBarChart : public QWidget {
    Q_OBJECT
public:
    struct Series {
        QString name;
        QColor colour;
    };
    struct Bar {
        QString label;
        std::vector<qreal> parts; // one per series, in per cent
        QString note;
    };

    // Where everything of the chart goes in a rectangle, for a font.
    struct Layout {
        QRect title;
        QRect legend;
        QRect noteHeading;
        QRect axis; // the tick labels, over the plot
        QRect plot;
        QRect emptyText; // the words shown instead of bars when there are none
        std::vector<QRect> labels, bars, notes;
        std::vector<std::vector<QRect>> parts; // per bar, per series (empty for 0)
        qreal low = 0, high = 100, step = 20;  // the per cent scale
        int x(qreal percent) const;
    };

    explicit StackedBarChart(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSeries(std::vector<Series> series);
    void setNoteHeading(const QString& heading);
    void setEmptyText(const QString& text);
    void setBars(std::vector<Bar> bars);

    const QString& title() const { return m_title; }
    const std::vector<Series>& series() const { return m_series; }
    const std::vector<Bar>& bars() const { return m_bars; }
    const QString& emptyText() const { return m_emptyText; }

    // The height that gives every row its place, and the least width that
    // keeps labels and notes whole beside a usable bar.
    int neededHeight(const QFont& font) const;
    int neededWidth(const QFont& font) const;
    Layout layout(const QRect& area, const QFont& font) const;
    // Draws the chart into `area` with `font` (its size in pixels).
    void paint(QPainter& painter, const QRect& area, const QFont& font) const;

    // As the widget lays them out now.
    Layout currentLayout() const;
    // The bar under `point`; -1 for none.
    int categoryAt(const QPoint& point) const;
    QRect barRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void categoryClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The widget is as large as its rows need (a scroll area shows it).
    void updateMinimum();

    QString m_title;
    QString m_noteHeading;
    QString m_emptyText;
    std::vector<Series> m_series;
    std::vector<Bar> m_bars;
};

// A line through one value per category (the months), points marked, on a
// value axis of whole round steps; the words of the empty text instead when
// every value is 0.
class LineChart : public QWidget {
    Q_OBJECT
public:
    struct Layout {
        QRect title;
        QRect plot;
        QRect emptyText;
        std::vector<QRect> categoryLabels;
        std::vector<std::pair<QRect, QString>> tickLabels; // value axis, bottom up
        qreal low = 0, high = 1, step = 1;
        int y(qreal value) const;
    };

    explicit LineChart(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setEmptyText(const QString& text);
    void setData(const QStringList& categories, std::vector<qreal> values);
    const QString& title() const { return m_title; }
    const QStringList& categories() const { return m_categories; }
    const std::vector<qreal>& values() const { return m_values; }
    // Whether there is no value to draw (every one 0).
    bool isEmpty() const;

    Layout layout(const QRect& area, const QFont& font) const;
    void paint(QPainter& painter, const QRect& area, const QFont& font) const;
    Layout currentLayout() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_emptyText;
    QStringList m_categories;
    std::vector<qreal> m_values;
};

// Round steps of an axis from `low` to `high` (low <= 0 <= high): about
// `count` steps of 1, 2 or 5 times a power of ten, never under `least`,
// covering both ends.
struct AxisSteps {
    qreal low = 0;
    qreal high = 1;
    qreal step = 1;
    static AxisSteps cover(qreal low, qreal high, int count = 5, qreal least = 1);
};

// A whole number with thousands separators: "1,234,567", "-5".
QString groupedWhole(qreal value);

// The widget's font with its size in pixels, as the charts draw with it on
// any device.
QFont pixelFont(const QFont& font);

} // namespace velmora
