/*
 * Limits what can be typed into an amount box and switches its text between a plain number while
 * focused and a formatted amount afterwards.
 */
#include "gui/common/AmountBox.h"

#include "core/money/Money.h"

#include <QEvent>
#include <QLineEdit>
#include <QRegularExpression>

namespace velmora {

namespace {

// The focus half of an amount box, living as the box's child.
class AmountFocus : public QObject {
public:
    using QObject::QObject;

protected:
    // The cast is unchecked, so install this on a QLineEdit only. Returning false lets the box
    // handle its focus event as well.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = static_cast<QLineEdit*>(watched);
        if (event->type() == QEvent::FocusIn)
            box->setText(box->text().remove(QLatin1Char(',')));
        else if (event->type() == QEvent::FocusOut)
            box->setText(FormatAmount(ParseAmount(box->text())));
        return false;
    }
};

} // namespace

AmountValidator::AmountValidator(bool numbersOnly, QObject* parent)
    : QValidator(parent), m_numbersOnly(numbersOnly) {}

QValidator::State AmountValidator::validate(QString& input, int&) const {
    // Accepts "-1,234.5", a lone "-" and an empty text; refuses "1.2.3" and "12-".
    static const QRegularExpression number(QStringLiteral("^-?[0-9,]*\\.?[0-9]*$"));
    if (input.size() > kMaxTyped || (m_numbersOnly && !number.match(input).hasMatch()))
        return Invalid;
    return Acceptable;
}

void makeAmountBox(QLineEdit* box, bool numbersOnly) {
    // The box is parent to both helpers and deletes them with itself.
    box->setValidator(new AmountValidator(numbersOnly, box));
    box->installEventFilter(new AmountFocus(box));
}

} // namespace velmora
