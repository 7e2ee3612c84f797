// Money: reading texts and stored values to the cent, showing amounts, and
// exact sums and comparisons.
#include "core/money/Money.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace velmora;

namespace {
// The ends of the 64-bit cent count, where sums stop. They lie far above kLimit, the program's own
// bound of 9,999,999,999.00.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kLimit = Money::kLimitCents;
} // namespace

// The tables give each expected amount as a whole number of cents, so comparisons do not depend on
// floating point. Reading, formatting and the limit are tested separately: an amount above the
// limit still parses, and only exceedsLimit() reports it.
class MoneyTest : public QObject {
    Q_OBJECT

private slots:
    // The cents column is what ParseAmount returns, which is 0 for a text that is no number.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<qlonglong>("cents");
        QTest::newRow("separators") << "1,234.56" << true << 123456LL;
        // Separators are dropped wherever they stand, so "1,2,3" is read as 123 and gives 12300
        // cents.
        QTest::newRow("odd separators") << "1,2,3" << true << 12300LL;
        QTest::newRow("spaces") << " 12.5 " << true << 1250LL;
        QTest::newRow("negative") << "-3" << true << -300LL;
        QTest::newRow("plus") << "+3" << true << 300LL;
        QTest::newRow("negative with separators") << "-1,000.5" << true << -100050LL;
        QTest::newRow("exponent") << "1e3" << true << 100000LL;
        QTest::newRow("plain stored text") << "10000000000000000" << true << 1000000000000000000LL;
        // The nearest double to 1.005 lies just below it, so simply multiplying and rounding could
        // lose the cent. The decimal value decides, and half a cent goes up.
        QTest::newRow("half a cent up") << "1.005" << true << 101LL;
        QTest::newRow("2.675") << "2.675" << true << 268LL;
        // Halves round away from zero, so the negative amount mirrors the positive one.
        QTest::newRow("-2.675") << "-2.675" << true << -268LL;
        QTest::newRow("under half a cent") << "0.004" << true << 0LL;
        QTest::newRow("above a billion") << "1,234,567,890.12" << true << 123456789012LL;
        QTest::newRow("one cent over the limit") << "9999999999.01" << true << 999999999901LL;
        QTest::newRow("empty") << "" << false << 0LL;
        QTest::newRow("blank") << "   " << false << 0LL;
        QTest::newRow("letters") << "abc" << false << 0LL;
        QTest::newRow("trailing letters") << "12abc" << false << 0LL;
        QTest::newRow("inner space") << "1 234" << false << 0LL;
        QTest::newRow("two points") << "1.2.3" << false << 0LL;
        QTest::newRow("sign only") << "-" << false << 0LL;
        QTest::newRow("point only") << "." << false << 0LL;
        QTest::newRow("two signs") << "+-3" << false << 0LL;
        QTest::newRow("inf") << "inf" << false << 0LL;
        QTest::newRow("-infinity") << "-infinity" << false << 0LL;
        QTest::newRow("nan") << "nan" << false << 0LL;
        // A text too large for a double is rejected as no number, whereas fromStored clamps a
        // finite value that is too large.
        QTest::newRow("overflow") << "1e999" << false << 0LL;
        // Full-width digits are digits to Unicode, but only ASCII digits are accepted.
        QTest::newRow("full-width digits") << "１２" << false << 0LL;
        QTest::newRow("yuan sign") << "¥12" << false << 0LL;
        // 300 ones would still fit the range of a double, yet a text this long is refused.
        QTest::newRow("very long") << QString(300, u'1') << false << 0LL;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(qlonglong, cents);
        const std::optional<Money> m = Money::parse(text);
        // Needed besides the cents, because "0.004" and "abc" both give 0 and only has_value()
        // tells them apart.
        QCOMPARE(m.has_value(), isNumber);
        // the amount conversion: a text that is no number counts as 0
        QCOMPARE(ParseAmount(text).cents(), cents);
    }

    void fromStored_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<qlonglong>("cents");
        QTest::newRow("zero") << 0.0 << 0LL;
        QTest::newRow("negative zero") << -0.0 << 0LL;
        QTest::newRow("sum with noise") << 234567.90000000002 << 23456790LL;
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << 30LL;
        // Tiny remainders of old floating-point subtractions become exactly 0, so a used-up
        // balance tests as zero.
        QTest::newRow("balance noise") << -1.1368683772161603e-13 << 0LL;
        QTest::newRow("1.005") << 1.005 << 101LL;
        QTest::newRow("0.125") << 0.125 << 13LL;
        QTest::newRow("-0.005") << -0.005 << -1LL;
        // 100.49999 cents stay 100: correcting for inexact doubles must not lift a value that is
        // really below the half.
        QTest::newRow("1.0049999") << 1.0049999 << 100LL;
        // 99999.5 cents round to 100000, carrying through all the digits.
        QTest::newRow("999.995 carries") << 999.995 << 100000LL;
        QTest::newRow("rounds to zero") << -0.004 << 0LL;
        // hundreds of millions, where the product with 100 is already inexact
        QTest::newRow("162158661.855") << 162158661.855 << 16215866186LL;
        QTest::newRow("-561071261.555") << -561071261.555 << -56107126156LL;
        QTest::newRow("5000000000.005") << 5000000000.005 << 500000000001LL;
        QTest::newRow("the limit") << 9999999999.0 << kLimit;
        // NaN and infinity count as 0. Finite values beyond the range are clamped to 9.2e18 cents
        // instead, slightly inside the 64-bit limit.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0LL;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 0LL;
        QTest::newRow("beyond 64-bit cents") << 1e300 << 9200000000000000000LL;
        QTest::newRow("beyond, negative") << -1e300 << -9200000000000000000LL;
    }
    void fromStored() {
        QFETCH(double, value);
        QFETCH(qlonglong, cents);
        const Money m = Money::fromStored(value);
        QCOMPARE(m.cents(), cents);
        // what is written back is the nearest double to the cents: reading it
        // again gives the same amount, and its shortest text is the amount's
        QCOMPARE(Money::fromStored(m.toStored()), m);
    }

    // Compared with == inside QVERIFY, because QCOMPARE allows a small tolerance for doubles.
    // 60060 cents must give the very double that the literal 600.6 stands for.
    void storedValuesAreTheNearestDoubles() {
        QVERIFY(Money::fromCents(60060).toStored() == 600.6);
        QVERIFY(Money::fromCents(-30).toStored() == -0.3);
        QVERIFY(Money::fromCents(123456789012).toStored() == 1234567890.12);
        QVERIFY(Money::fromCents(Money::kLimitCents).toStored() == 9999999999.0);
    }

    void format_data() {
        QTest::addColumn<qlonglong>("cents");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("whole");
        QTest::newRow("zero") << 0LL << "0.00"
                              << "0";
        QTest::newRow("five cents") << 5LL << "0.05"
                                    << "0";
        // Rounded to whole units, minus one cent is "0", without a minus sign.
        QTest::newRow("minus a cent") << -1LL << "-0.01"
                                      << "0";
        QTest::newRow("one") << 100LL << "1.00"
                             << "1";
        QTest::newRow("below half") << 249LL << "2.49"
                                    << "2";
        // The whole form rounds halves away from zero, 2.50 to 3 and -2.50 to -3, and it has no
        // thousands separators.
        QTest::newRow("half up") << 250LL << "2.50"
                                 << "3";
        QTest::newRow("negative half") << -250LL << "-2.50"
                                       << "-3";
        QTest::newRow("under a thousand") << 99999LL << "999.99"
                                          << "1000";
        QTest::newRow("a thousand") << 100000LL << "1,000.00"
                                    << "1000";
        QTest::newRow("thousands") << 765432150LL << "7,654,321.50"
                                   << "7654322";
        QTest::newRow("negative thousands") << -123456789LL << "-1,234,567.89"
                                            << "-1234568";
        QTest::newRow("the limit") << kLimit << "9,999,999,999.00"
                                   << "9999999999";
        QTest::newRow("largest") << kMax << "92,233,720,368,547,758.07"
                                 << "92233720368547758";
        // The smallest value has no positive counterpart in 64 bits, so formatting cannot simply
        // negate it first.
        QTest::newRow("smallest") << kMin << "-92,233,720,368,547,758.08"
                                  << "-92233720368547758";
    }
    void format() {
        QFETCH(qlonglong, cents);
        QFETCH(QString, amount);
        QFETCH(QString, whole);
        QCOMPARE(FormatAmount(Money::fromCents(cents)), amount);
        QCOMPARE(FormatWhole(Money::fromCents(cents)), whole);
        // a shown amount reads back as itself
        if (cents >= -kLimit && cents <= kLimit)
            QCOMPARE(ParseAmount(amount), Money::fromCents(cents));
    }

    void sumsAndComparisonsAreExact() {
        // In cents this is 10010 + 20020 + 30030 = 60060, with no rounding at any step.
        const Money total =
            ParseAmount(u"100.10") + ParseAmount(u"200.20") + ParseAmount(u"300.30");
        QCOMPARE(total, ParseAmount(u"600.60"));
        QVERIFY((ParseAmount(u"600.60") - total).isZero());
        // an amount equal to the balance is not over it; one cent more is
        QVERIFY(!(ParseAmount(u"1,000.00") > ParseAmount(u"1000")));
        QVERIFY(ParseAmount(u"1,000.01") > ParseAmount(u"1000"));
        QCOMPARE(-Money::fromCents(5), Money::fromCents(-5));
        QCOMPARE(Money::fromWhole(7), Money::fromCents(700));
    }

    // wholeUnits drops the cents, unlike FormatWhole, which rounds: 0.99 has 0 whole units.
    // Negative amounts are cut toward zero as well, so -12.99 gives -12 and not -13.
    void wholeUnitsAreCutTowardZero_data() {
        QTest::addColumn<qlonglong>("cents");
        QTest::addColumn<qlonglong>("units");
        QTest::newRow("0.50") << 50LL << 0LL;
        QTest::newRow("0.99") << 99LL << 0LL;
        QTest::newRow("1.00") << 100LL << 1LL;
        QTest::newRow("1,000.99") << 100099LL << 1000LL;
        QTest::newRow("-12.99") << -1299LL << -12LL;
    }
    void wholeUnitsAreCutTowardZero() {
        QFETCH(qlonglong, cents);
        QFETCH(qlonglong, units);
        QCOMPARE(Money::fromCents(cents).wholeUnits(), units);
    }

    void limit_data() {
        QTest::addColumn<qlonglong>("cents");
        QTest::addColumn<bool>("over");
        // The limit itself is still allowed; one cent more is over.
        QTest::newRow("exactly the limit") << kLimit << false;
        QTest::newRow("one cent over") << kLimit + 1 << true;
        QTest::newRow("far over") << kMax << true;
        // Only the upper side is bounded: even ten times the limit below zero does not count as
        // over.
        QTest::newRow("negative is no limit") << -kLimit * 10 << false;
    }
    void limit() {
        QFETCH(qlonglong, cents);
        QFETCH(bool, over);
        QCOMPARE(Money::fromCents(cents).exceedsLimit(), over);
    }

    // Sums that leave the 64-bit range stop at its nearer end. Wrapping around would turn a huge
    // positive total into a negative one.
    void sumsStopAtTheEndsOfTheRange() {
        const Money top = Money::fromCents(kMax);
        const Money bottom = Money::fromCents(kMin);
        QCOMPARE((top + Money::fromCents(1)).cents(), kMax);
        QCOMPARE((bottom - Money::fromCents(1)).cents(), kMin);
        QCOMPARE((bottom + bottom).cents(), kMin);
        QCOMPARE((top - bottom).cents(), kMax);
        // The negation of kMin would be kMax + 1, which does not fit, so it stops at kMax.
        QCOMPARE((-bottom).cents(), kMax);
        // values clamped on reading add up without wrapping
        const Money huge = Money::fromStored(1e300);
        // Each value is 9.2e18 cents, so the sum of 1.84e19 exceeds the maximum of about 9.22e18
        // and stops there.
        QCOMPARE((huge + huge).cents(), kMax);
        QCOMPARE((Money::fromStored(-1e300) - huge).cents(), kMin);
    }
};

QTEST_GUILESS_MAIN(MoneyTest)
#include "test_money.moc"
