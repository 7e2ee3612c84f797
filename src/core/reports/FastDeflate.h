#pragma once

namespace velmora {

// Qt's PDF writer and the workbook writer's zip compress with zlib at its
// default level, which took close to half the time of a PDF of thousands of
// pages and a third of a large workbook. While a FastDeflate lives on a
// thread, compression asked for at the default level on that thread runs at
// zlib's fastest level instead: the files are about a quarter larger and
// written in about half the time. Everything else goes to zlib unchanged.
//
// The program provides zlib's deflateInit_ and deflateInit2_ itself for this
// (FastDeflate.cpp); they pass every call on to zlib's own. That is built
// only where the configure check (cmake/FastDeflate.cmake) shows it takes
// effect; elsewhere a FastDeflate changes nothing and compression keeps the
// libraries' own level.
class FastDeflate {
public:
    // Whether this build sets the level (the configure check passed).
    static bool active();

    FastDeflate();
    ~FastDeflate();
    FastDeflate(const FastDeflate&) = delete;
    FastDeflate& operator=(const FastDeflate&) = delete;

private:
    bool m_outer;
};

} // namespace velmora
