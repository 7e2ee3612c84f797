/*
 * Damages input for fuzzing, either blindly by bytes or aimed at one number in a text. Every
 * random choice comes from the caller's generator, so the same data and generator state give the
 * same result again. Both functions work on their own copy of the data and return it.
 */
#include "support/Mutation.h"

#include <algorithm>
#include <vector>

namespace velmora::test {

namespace {

// An index from 0 to n - 1. For n <= 0 it gives 0 without drawing from the generator, and that 0
// is not a valid index into empty data.
qsizetype pick(std::mt19937& rng, qsizetype n) {
    return n <= 0 ? 0 : qsizetype(rng() % quint64(n));
}

} // namespace

QByteArray mutate(QByteArray data, std::mt19937& rng) {
    const int edits = 1 + int(rng() % 4);
    // Checked before each edit, because a cut or a removal can leave nothing for the next one to
    // index.
    for (int e = 0; e < edits && !data.isEmpty(); ++e) {
        switch (rng() % 5) {
        case 0: // flip bits
            for (int k = 0, n = 1 + int(rng() % 8); k < n; ++k)
                data[pick(rng, data.size())] ^= char(1 << (rng() % 8));
            break;
        case 1: // cut the tail
            // The new length is below the old one, so at least one byte goes and possibly all.
            data.truncate(pick(rng, data.size()));
            break;
        case 2: { // remove a range
            const qsizetype at = pick(rng, data.size());
            // Removes 1 to 512 bytes and never more than remain: 10 bytes before the end, the
            // length is 1 to 10.
            data.remove(at, pick(rng, std::min<qsizetype>(data.size() - at, 512)) + 1);
            break;
        }
        case 3: { // repeat a range somewhere
            const qsizetype at = pick(rng, data.size());
            // Up to 512 bytes; mid() shortens the piece at the end of the data. With up to four
            // repeats, one edit adds at most 2048 bytes.
            const QByteArray piece = data.mid(at, pick(rng, 512) + 1);
            data.insert(pick(rng, data.size()), piece.repeated(1 + int(rng() % 4)));
            break;
        }
        default: // interesting values
            for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) {
                static const char values[] = {'\0', '\xFF', '\x7F', '\x80', '<', '"', '9'};
                data[pick(rng, data.size())] = values[rng() % sizeof values];
            }
            break;
        }
    }
    return data;
}

QByteArray mutateNumber(QByteArray data, std::mt19937& rng) {
    // the numbers of the text: a digit run with its sign, point and exponent
    std::vector<std::pair<qsizetype, qsizetype>> numbers;
    for (qsizetype k = 0; k < data.size();) {
        const char c = data[k];
        // A minus counts only with a digit right after it, so a lone dash in the text is not taken
        // for a number.
        const bool starts = (c >= '0' && c <= '9') || (c == '-' && k + 1 < data.size() &&
                                                       data[k + 1] >= '0' && data[k + 1] <= '9');
        if (!starts) {
            ++k;
            continue;
        }
        qsizetype end = k + 1;
        // Greedy and not a strict number syntax: -12.5e3 is one run, but so is 2010-01-02, which
        // is then replaced as a whole.
        while (end < data.size() && QByteArray("0123456789.eE+-").contains(data[end]))
            ++end;
        numbers.emplace_back(k, end - k);
        k = end;
    }
    if (numbers.empty())
        return data;
    // past the edges, and inside them where they are unusual
    static const char* const values[] = {
        "0.4",         "1",          "7.5",         "150",
        "1999",        "1.5",        "12",          "3000000000",
        "-3000000000", "2147483648", "-2147483649", "9223372036854775808",
        "1e308",       "-1e308",     "1e-300",      "0",
        "-0",          "-1",         "0.5",         "1e999",
        "2000",        "2000.0001",  "200",         "9007199254740993",
        "4294967295",  "-0.0000001", "65536"};
    const auto [at, length] = numbers[size_t(pick(rng, qsizetype(numbers.size())))];
    data.replace(at, length, values[rng() % (sizeof values / sizeof values[0])]);
    return data;
}

} // namespace velmora::test
