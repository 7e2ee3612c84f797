#pragma once

#include <QByteArray>
#include <random>

// Byte mutations for the fuzz programs: bits flipped, the tail cut, ranges
// removed and repeated, bytes overwritten with values readers trip on.
namespace velmora::test {

QByteArray mutate(QByteArray data, std::mt19937& rng);

// One number of a text format (JSON, XML attributes) replaced by a value at
// or past the edges of what readers convert: int and int64 bounds, huge,
// tiny, negative, not whole. The data as it is when it holds no number.
QByteArray mutateNumber(QByteArray data, std::mt19937& rng);

} // namespace velmora::test
