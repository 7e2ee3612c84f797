#include "gui/common/TextFit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace velmora::TextFit {

namespace {

// Room a window's frame takes beyond its client area, where it is not known
// yet (before the window is first shown): a title bar and thin borders.
constexpr QSize kFrameAllowance(16, 40);

int widestText(const QComboBox& combo) {
    const QFontMetrics metrics(combo.font());
    int widest = metrics.horizontalAdvance(combo.currentText());
    for (int k = 0; k < combo.count(); ++k)
        widest = std::max(widest, metrics.horizontalAdvance(combo.itemText(k)));
    return widest;
}

// The text area of `combo` at its present size.
int textRoom(const QComboBox& combo) {
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    option.frame = combo.hasFrame();
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, &combo);
    // an editable box's line edit keeps a margin of its own on each side
    return field.width() - (combo.isEditable() ? 4 : 0);
}

void updateTip(QComboBox& combo) {
    const QString text = combo.currentText();
    const bool whole = QFontMetrics(combo.font()).horizontalAdvance(text) <= textRoom(combo);
    combo.setToolTip(whole ? QString() : text);
}

// Keeps a combo box's list as wide as its widest item and its tooltip on.
class WholeTexts : public QObject {
public:
    explicit WholeTexts(QComboBox& combo) : QObject(&combo), m_combo(combo) {
        combo.installEventFilter(this);
        connect(&combo, &QComboBox::currentTextChanged, this, [this] { updateTip(m_combo); });
        QAbstractItemModel* model = combo.model();
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { measure(first, last); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, &WholeTexts::remeasure);
        connect(model, &QAbstractItemModel::modelReset, this, &WholeTexts::remeasure);
        connect(model, &QAbstractItemModel::dataChanged, this, &WholeTexts::remeasure);
        remeasure();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_combo && event->type() == QEvent::Resize)
            updateTip(m_combo);
        return QObject::eventFilter(watched, event);
    }

private:
    void remeasure() {
        m_widest = 0;
        measure(0, m_combo.count() - 1);
    }
    void measure(int first, int last) {
        const QFontMetrics metrics(m_combo.font());
        for (int k = first; k <= last; ++k)
            m_widest = std::max(m_widest, metrics.horizontalAdvance(m_combo.itemText(k)));
        QAbstractItemView* list = m_combo.view();
        // the items' own margins, the list's frame and its scroll bar
        list->setMinimumWidth(m_widest + 16 + 2 * list->frameWidth() +
                              m_combo.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
        updateTip(m_combo);
    }

    QComboBox& m_combo;
    int m_widest = 0;
};

} // namespace

QRect availableArea(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void fitToScreen(QWidget& window, QSize wanted) {
    const QRect area = availableArea(window);
    if (area.isEmpty()) {
        window.resize(wanted);
        return;
    }
    const QSize frame =
        window.isVisible() ? window.frameGeometry().size() - window.size() : kFrameAllowance;
    const QSize room = area.size() - frame;
    window.resize(wanted.boundedTo(room));
    const QRect outer(window.pos(), window.size() + frame);
    const int x =
        std::clamp(outer.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y =
        std::clamp(outer.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    window.move(x, y);
}

int wholeTextWidth(const QComboBox& combo) {
    // the box's width beyond its text area, at its present size, plus the widest text
    return combo.width() - textRoom(combo) + widestText(combo);
}

void showWholeTexts(QComboBox& combo) {
    new WholeTexts(combo);
}

} // namespace velmora::TextFit
