/*
 * Pins down how amounts and dates are turned into the texts a user reads. An amount passes from a
 * stored double through Money, which rounds to whole cents, to FormatAmount, and the test checks
 * that the cents behind the text are the ones shown. Dates are taken as stored text, QDate or
 * QDateTime, and anything that is no real day gives an empty text.
 */
#include "core/ledger/Formats.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace velmora;

class FormatsTest : public QObject {
    Q_OBJECT

private slots:
    void formatAmount_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("thousands") << 7654321.5 << "7,654,321.50";
        QTest::newRow("zero") << 0.0 << "0.00";
        // A minus sign is shown only if something other than zero remains after rounding.
        QTest::newRow("negative zero") << -0.0 << "0.00";
        QTest::newRow("minus one") << -1.0 << "-1.00";
        QTest::newRow("cent") << 0.01 << "0.01";
        QTest::newRow("under a thousand") << 999.0 << "999.00";
        QTest::newRow("a thousand") << 1000.0 << "1,000.00";
        QTest::newRow("negative thousands") << -1234567.891 << "-1,234,567.89";
        QTest::newRow("sum with noise") << 234567.90000000002 << "234,567.90";
        QTest::newRow("trillions") << 1234567890123.45 << "1,234,567,890,123.45";
        // Values that are not finite count as zero, so one bad cell cannot spoil a total.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "0.00";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "0.00";
        // half a cent, taken at the written digits, rounds away from zero
        QTest::newRow("1.005") << 1.005 << "1.01";
        // The nearest double to 2.675 lies slightly below it, so rounding the binary value would
        // give 2.67. The expected 2.68 follows the decimal digits as written.
        QTest::newRow("2.675") << 2.675 << "2.68";
        QTest::newRow("-2.675") << -2.675 << "-2.68";
        QTest::newRow("0.125") << 0.125 << "0.13";
        QTest::newRow("0.005") << 0.005 << "0.01";
        QTest::newRow("-0.005") << -0.005 << "-0.01";
        QTest::newRow("1.0049999") << 1.0049999 << "1.00";
        // The carry runs through to the thousands and brings in a separator.
        QTest::newRow("999.995 carries") << 999.995 << "1,000.00";
        QTest::newRow("-999.995 carries") << -999.995 << "-1,000.00";
        QTest::newRow("rounds to zero, no sign") << -0.004 << "0.00";
        // amounts of hundreds of millions, where the product with 100 is
        // already inexact
        QTest::newRow("162158661.855") << 162158661.855 << "162,158,661.86";
        QTest::newRow("-561071261.555") << -561071261.555 << "-561,071,261.56";
        QTest::newRow("100000000.005") << 100000000.005 << "100,000,000.01";
        QTest::newRow("5000000000.005") << 5000000000.005 << "5,000,000,000.01";
        // Doubles of this size are two apart, so the literal ending in 567 is held as 568. In
        // cents it is about 1.2e18, which still fits in 64 bits.
        QTest::newRow("beyond the fast range")
            << 12345678901234567.0 << "12,345,678,901,234,568.00";
    }
    void formatAmount() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(FormatAmount(Money::fromStored(value)), text);
        // totals add exactly the cents that are shown
        QCOMPARE(Money::fromStored(value).cents(),
                 QString(text).remove(',').remove('.').toLongLong());
    }

    void formatDate_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("stored date-time") << "2010-03-05 10:30:00"
                                          << "2010-03-05";
        QTest::newRow("stored date") << "2010-03-05"
                                     << "2010-03-05";
        QTest::newRow("ISO with T") << "2010-03-05T10:30:00"
                                    << "2010-03-05";
        QTest::newRow("leading space") << " 2010-03-05 00:00:00"
                                       << "2010-03-05";
        QTest::newRow("leap day") << "2012-02-29 00:00:00"
                                  << "2012-02-29";
        // The day is checked against the calendar, not just the pattern of the digits.
        QTest::newRow("no such day") << "2010-02-30 00:00:00"
                                     << "";
        QTest::newRow("no such month") << "2010-13-05"
                                       << "";
        QTest::newRow("not leap") << "2011-02-29"
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("text") << "abc"
                              << "";
    }
    void formatDate() {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QCOMPARE(FormatDate(QStringView(stored)), text);
    }

    void formatDateOfDates() {
        QCOMPARE(FormatDate(QDate(2010, 3, 5)), QStringLiteral("2010-03-05"));
        QCOMPARE(FormatDate(QDate(2024, 12, 31)), QStringLiteral("2024-12-31"));
        // The last second of the day must still give the same day.
        QCOMPARE(FormatDate(QDateTime(QDate(2010, 3, 5), QTime(23, 59, 59))),
                 QStringLiteral("2010-03-05"));
        // Invalid dates give an empty text as well.
        QCOMPARE(FormatDate(QDate()), QString());
        QCOMPARE(FormatDate(QDateTime()), QString());
    }
};

QTEST_GUILESS_MAIN(FormatsTest)
#include "test_formats.moc"
