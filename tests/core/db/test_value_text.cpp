// Whole-number columns and ids: read apart from money, rounded once.
#include "core/db/ValueText.h"

#include <QtTest>
#include <cstring>
#include <limits>

using namespace velmora;

// Numbers that are not money are converted here in both directions: doubles to whole-number text,
// workbook cells to plain text, and text to integers. The tests call free functions with literal
// inputs and share no state. Two readers of integers differ in strictness: wholeNumber cuts off
// the fraction and answers 0 for text it cannot use, while parseId returns an empty optional
// unless the text is the plain form of a 64-bit integer.
class ValueTextTest : public QObject {
    Q_OBJECT

private slots:
    void wholeNumberText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("minus one") << -1.0 << "-1";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("half up") << 2.5 << "3";
        // Halves move away from zero, so 2.5 and -2.5 give 3 and -3.
        QTest::newRow("negative half") << -2.5 << "-3";
        QTest::newRow("below half") << 2.4999 << "2";
        // not through cents first, where 2.499 would become 2.50 and then 3
        QTest::newRow("2.499") << 2.499 << "2";
        QTest::newRow("2.495") << 2.495 << "2";
        QTest::newRow("no separators") << 1234567.0 << "1234567";
        // Rounding -0.4 in floating point leaves a negative zero, whose sign must not reach the
        // text.
        QTest::newRow("rounds to zero, no sign") << -0.4 << "0";
        QTest::newRow("large half") << 123456789012.5 << "123456789013";
        // 1e20 does not fit in a 64-bit integer, which ends near 9.22e18, so a detour through
        // qint64 could not produce this text.
        QTest::newRow("beyond 2^53") << 1e20 << "100000000000000000000";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "0";
    }
    void wholeNumberText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        // The qualifier is needed: inside the class, the slot of the same name hides the free
        // function.
        QCOMPARE(velmora::wholeNumberText(value), text);
    }

    // A workbook's number cell as written in the file, in its shortest
    // plain text; anything else as it is.
    void plainNumberFromText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::newRow("exponent") << "1.5E+3"
                                  << "1500";
        QTest::newRow("trailing zero") << "7654321.50"
                                       << "7654321.5";
        QTest::newRow("whole") << "2050201"
                               << "2050201";
        QTest::newRow("spaces around") << " 100 "
                                       << "100";
        QTest::newRow("negative") << "-0.25"
                                  << "-0.25";
        QTest::newRow("not a number") << "12a"
                                      << "12a";
        // A separator makes the text no number here, so it passes through unchanged, whereas
        // wholeNumber reads "1,000.99" as 1000.
        QTest::newRow("thousands separator") << "1,000"
                                             << "1,000";
        QTest::newRow("empty") << ""
                               << "";
    }
    void plainNumberFromText() {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(velmora::plainNumberFromText(text), plain);
    }

    // Spreadsheet RK values: whole numbers and the top bits of a double, each
    // possibly hundredths.
    void plainNumberTextOfRk_data() {
        QTest::addColumn<quint32>("rk");
        QTest::addColumn<QString>("plain");
        // Bit 1 marks an integer, bit 0 marks hundredths and the number fills the upper 30 bits.
        // 12345 in hundredths becomes 12345 * 4 + 3 = 49383 and must read as 123.45.
        const auto whole = [](qint32 n, bool hundredths) {
            return quint32(n) << 2 | 0x02u | (hundredths ? 0x01u : 0u);
        };
        // Keeps only the upper 32 bits of the double, so it suits values whose lower half is zero
        // and whose two flag bits are free, as with 1.5 and 1000.0.
        const auto top = [](double d, bool hundredths) {
            quint64 bits;
            // Copies the bit pattern; a plain conversion to quint64 would turn 1.5 into 1.
            std::memcpy(&bits, &d, sizeof bits);
            return quint32(bits >> 32) | (hundredths ? 0x01u : 0u);
        };
        QTest::newRow("whole") << whole(2050201, false) << "2050201";
        QTest::newRow("negative whole") << whole(-50000, false) << "-50000";
        QTest::newRow("whole hundredths") << whole(12345, true) << "123.45";
        QTest::newRow("double") << top(1.5, false) << "1.5";
        QTest::newRow("double hundredths") << top(1000.0, true) << "10";
    }
    void plainNumberTextOfRk() {
        QFETCH(quint32, rk);
        QFETCH(QString, plain);
        QCOMPARE(velmora::plainNumberTextOfRk(rk), plain);
    }
    void plainNumberTextOfBits() {
        for (const double d : {7654321.5, -0.01, 0.0, 1e15}) {
            quint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            // The expected text comes from plainNumberText on the same double, which ties the two
            // functions to one format.
            QCOMPARE(velmora::plainNumberTextOfBits(bits), plainNumberText(d));
        }
        QCOMPARE(velmora::plainNumberTextOfBits(0x7FF0000000000000ull), QString()); // infinity
    }

    void wholeNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("half") << "0.50" << 0LL;
        QTest::newRow("cut, not rounded") << "1,000.99" << 1000LL;
        QTest::newRow("negative cut toward zero") << "-2.9" << -2LL;
        QTest::newRow("id") << "42" << 42LL;
        QTest::newRow("leading zeros") << "007" << 7LL;
        QTest::newRow("letters") << "abc" << 0LL;
        QTest::newRow("out of range") << "1e30" << 0LL;
    }
    void wholeNumber() {
        QFETCH(QString, text);
        QFETCH(qlonglong, value);
        QCOMPARE(velmora::wholeNumber(text), value);
    }

    void parseId_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isId");
        QTest::addColumn<qlonglong>("id");
        QTest::newRow("id") << "7" << true << 7LL;
        QTest::newRow("parent marker") << "-1" << true << -1LL;
        QTest::newRow("untied") << "0" << true << 0LL;
        // This is 2^53 + 1, which a double cannot hold, so the id has to be parsed as an integer
        // all the way.
        QTest::newRow("large") << "9007199254740993" << true << 9007199254740993LL;
        QTest::newRow("empty") << "" << false << 0LL;
        QTest::newRow("leading space") << " 7" << false << 0LL;
        // One id has one spelling: 7 is accepted, 07 and +7 are not.
        QTest::newRow("leading zero") << "07" << false << 0LL;
        QTest::newRow("decimals") << "7.0" << false << 0LL;
        QTest::newRow("plus") << "+7" << false << 0LL;
        QTest::newRow("separators") << "1,234" << false << 0LL;
        QTest::newRow("design text") << "库存id" << false << 0LL;
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << false << 0LL;
    }
    void parseId() {
        QFETCH(QString, text);
        QFETCH(bool, isId);
        QFETCH(qlonglong, id);
        const std::optional<qint64> parsed = velmora::parseId(text);
        QCOMPARE(parsed.has_value(), isId);
        // Dereferencing an empty optional is undefined, so the value is compared only where an id
        // is expected.
        if (isId)
            QCOMPARE(*parsed, id);
    }
};

QTEST_GUILESS_MAIN(ValueTextTest)
#include "test_value_text.moc"
