// Amounts read out in Chinese money words.
#include "core/money/MoneyInWords.h"

#include <QtTest>

using namespace velmora;

// Each row sends one amount string through Money::parse and then MoneyInWords, and the words must
// match exactly. 整 ends an amount only when it has no 角 or 分.
class MoneyInWordsTest : public QObject {
    Q_OBJECT

private slots:
    void reads_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("words");
        // A zero before a later digit is read once as 零: 1234.05 has no 角, so it gives 元零五分, and
        // 20.3 has no single 元, so it gives 二十元零三角.
        const std::pair<const char*, const char16_t*> cases[] = {
            {"1,234.56", u"一千二百三十四元五角六分"},
            {"1005", u"一千零五元整"},
            {"100000.50", u"一十万元零五角"},
            {"0", u"零元整"},
            {"-12", u"负一十二元整"},
            {"-0.05", u"负五分"},
            {"0.50", u"五角"},
            {"0.06", u"六分"},
            {"10", u"一十元整"},
            {"15", u"一十五元整"},
            {"20.3", u"二十元零三角"},
            {"1234.05", u"一千二百三十四元零五分"},
            {"1230.56", u"一千二百三十元零五角六分"},
            {"100010000", u"一亿零一万元整"},
            {"100000001", u"一亿零一元整"},
            {"1000005", u"一百万零五元整"},
            {"10050000", u"一千零五万元整"},
            {"12000034", u"一千二百万零三十四元整"},
            {"200000000", u"二亿元整"},
            {"7654321.5", u"七百六十五万四千三百二十一元五角"},
            {"9999999999.99", u"九十九亿九千九百九十九万九千九百九十九元九角九分"},
        };
        // The amount also serves as the row's name, so a failure shows which amount was misread.
        for (const auto& [amount, words] : cases)
            QTest::newRow(amount) << QString::fromLatin1(amount) << QString::fromUtf16(words);
    }
    void reads() {
        QFETCH(QString, amount);
        QFETCH(QString, words);
        QCOMPARE(MoneyInWords(Money::parse(amount).value()), words);
    }
};

QTEST_GUILESS_MAIN(MoneyInWordsTest)
#include "test_money_in_words.moc"
