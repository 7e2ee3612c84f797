// Configure-time check of FastDeflate: with the program's deflateInit2_
// linked in, compression at the default level runs at zlib's fastest level
// inside a FastDeflate scope and at the default level outside it. Exit code
// 0 when both hold.
#include "core/reports/FastDeflate.cpp"

#include <cstring>

namespace {

// The second byte of a zlib stream holds its level: 0x01 fastest, 0x9C default.
int levelByte() {
    unsigned char in[2048];
    for (unsigned i = 0; i < sizeof in; ++i)
        in[i] = static_cast<unsigned char>(i * 7);
    unsigned char out[4096];
    z_stream s;
    std::memset(&s, 0, sizeof s);
    if (deflateInit(&s, Z_DEFAULT_COMPRESSION) != Z_OK)
        return -1;
    s.next_in = in;
    s.avail_in = sizeof in;
    s.next_out = out;
    s.avail_out = sizeof out;
    const int done = deflate(&s, Z_FINISH);
    deflateEnd(&s);
    return done == Z_STREAM_END ? out[1] : -1;
}

} // namespace

int main() {
    int inside = 0;
    {
        velmora::FastDeflate fast;
        inside = levelByte();
    }
    const int outside = levelByte();
    return inside == 0x01 && outside == 0x9c ? 0 : 1;
}
