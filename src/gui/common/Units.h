/*
 * Builds the child widgets of a window at fixed positions. unit() names and places a widget and
 * hands back the same pointer in its own type, so the other helpers can construct, place and then
 * adjust in one chain. The parent passed in owns the result.
 */
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace velmora::units {

// Names and places a window's unit: its objectName is the unit name, its
// geometry the designed one.
template <typename W> W* unit(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromUtf8(name));
    w->setGeometry(x, y, width, height);
    return w;
}

inline QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                     int h) {
    return unit(new QLabel(text, parent), name, x, y, w, h);
}

inline QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y,
                           int w, int h, bool shown = true) {
    auto* b = unit(new QPushButton(text, parent), name, x, y, w, h);
    // Otherwise a button in a dialog could be pressed by the Enter key.
    b->setAutoDefault(false);
    b->setVisible(shown);
    return b;
}

inline QComboBox* combo(QWidget* parent, const char* name, bool editable, int x, int y, int w,
                        int h) {
    auto* c = unit(new QComboBox(parent), name, x, y, w, h);
    c->setEditable(editable);
    // Enter in an editable box would otherwise add the typed text to its items.
    if (editable)
        c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

inline QFrame* line(QWidget* parent, const char* name, int x, int y, int w) {
    auto* f = unit(new QFrame(parent), name, x, y, w, 1);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Plain);
    return f;
}

} // namespace velmora::units
