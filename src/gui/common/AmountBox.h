#pragma once

#include <QValidator>

class QLineEdit;

namespace velmora {

// Holds what the user types into an amount box to 14 characters and, for
// numbers only, to digits, "," separators, one point and a leading "-".
// Texts the program writes (a formatted amount, a loaded row) are never cut:
// QLineEdit applies a validator to typing, not to setText().
class AmountValidator : public QValidator {
public:
    static constexpr int kMaxTyped = 14;
    AmountValidator(bool numbersOnly, QObject* parent);
    State validate(QString& input, int& pos) const override;

private:
    bool m_numbersOnly;
};

// Makes `box` an amount box: typing held by an AmountValidator; on getting the
// focus every "," goes, so the user edits a plain number; on losing it the text
// becomes its amount, formatted (an empty box shows 0.00).
void makeAmountBox(QLineEdit* box, bool numbersOnly);

} // namespace velmora
