/*
 * Loads libpq at run time and hands out a table of its routines. libpq() runs load() once and
 * keeps the result, a failure included, so after a failed load each later call throws the same
 * message without trying again.
 */
#include "core/db/server/LibPq.h"

#include "core/db/DbError.h"

#include <QLibrary>
#include <mutex>

namespace velmora {

namespace {

struct Loaded {
    LibPq routines;
    QString failure; // not empty: what went wrong
};

Loaded load() {
    Loaded out;
    QLibrary library(QStringLiteral("pq"), 5);
    if (!library.load()) {
        out.failure =
            QStringLiteral("无法载入PostgreSQL客户端库（libpq）：") + library.errorString();
        return out;
    }
    // the library stays loaded for the life of the program
#define VELMORA_LIBPQ_RESOLVE(name)                                                                \
    out.routines.name = reinterpret_cast<decltype(&::name)>(library.resolve(#name));               \
    if (!out.routines.name && out.failure.isEmpty())                                               \
        out.failure =                                                                              \
            QStringLiteral("PostgreSQL客户端库（libpq）缺少 %1。").arg(QLatin1String(#name));
    // A routine that is not found leaves its pointer null, but just the first missing name goes
    // into the message.
    VELMORA_LIBPQ_ROUTINES(VELMORA_LIBPQ_RESOLVE)
#undef VELMORA_LIBPQ_RESOLVE
    return out;
}

} // namespace

const LibPq& libpq() {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.failure.isEmpty())
        throw DbError(loaded.failure);
    return loaded.routines;
}

} // namespace velmora
