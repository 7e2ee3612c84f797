/*
 * Keeps two memories for one button: which box shows which stored field, and which tab-reachable
 * box of the button's window last had the focus. A refusal searches the first and falls back on
 * the second, while an event filter turns Enter on the button into a click.
 */
#include "gui/common/MainButton.h"

#include "core/db/WriteOutcome.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace velmora {

MainButton::MainButton(QPushButton* button) : QObject(button), m_button(button) {
    button->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { focusChanged(now); });
}

MainButton& MainButton::box(const QString& field, QWidget* box) {
    m_boxes.emplace_back(field, box);
    return *this;
}

void MainButton::refused(const WriteOutcome& outcome) {
    if (!outcome.done())
        refusedAt(outcome.field);
}

void MainButton::refusedAt(const QString& field) {
    QWidget* target = nullptr;
    // The loop runs on after a match, so of two visible boxes registered under one name the later
    // wins. A box deleted since has become a null pointer and is skipped.
    for (const auto& [name, box] : m_boxes)
        if (!field.isEmpty() && name == field && box && box->isVisibleTo(m_button->window()))
            target = box;
    if (!target)
        target = m_lastBox;
    if (target && target->isEnabled())
        target->setFocus(Qt::OtherFocusReason);
}

void MainButton::focusChanged(QWidget* now) {
    // the boxes of this window a clerk types in or chooses from
    if (!now || now == m_button || now->window() != m_button->window() ||
        qobject_cast<QPushButton*>(now) || !(now->focusPolicy() & Qt::TabFocus))
        return;
    m_lastBox = now;
}

bool MainButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_button && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter arrives with KeypadModifier set, so that modifier alone is let
        // through.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & ~Qt::KeypadModifier)) {
            if (m_button->isEnabled())
                m_button->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velmora
