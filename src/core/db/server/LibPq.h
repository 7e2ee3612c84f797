#pragma once

#include <libpq-fe.h>

namespace velmora {

// The few libpq routines the server ledger's reads and accounts call on the
// connection's own handle. The library is loaded the first time they are
// needed, which is only on a server ledger (Qt's PostgreSQL driver has loaded
// it by then), so a program working on ledger files never maps libpq and
// the libraries it brings.
#define VELMORA_LIBPQ_ROUTINES(X)                                                                  \
    X(PQclear)                                                                                     \
    X(PQdescribePrepared)                                                                          \
    X(PQencryptPasswordConn)                                                                       \
    X(PQerrorMessage)                                                                              \
    X(PQescapeLiteral)                                                                             \
    X(PQexec)                                                                                      \
    X(PQexecParams)                                                                                \
    X(PQfname)                                                                                     \
    X(PQfreemem)                                                                                   \
    X(PQftype)                                                                                     \
    X(PQgetCopyData)                                                                               \
    X(PQgetResult)                                                                                 \
    X(PQgetisnull)                                                                                 \
    X(PQgetlength)                                                                                 \
    X(PQgetvalue)                                                                                  \
    X(PQnfields)                                                                                   \
    X(PQntuples)                                                                                   \
    X(PQprepare)                                                                                   \
    X(PQresultErrorField)                                                                          \
    X(PQresultErrorMessage)                                                                        \
    X(PQresultStatus)                                                                              \
    X(PQstatus)

struct LibPq {
#define VELMORA_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
    VELMORA_LIBPQ_ROUTINES(VELMORA_LIBPQ_MEMBER)
#undef VELMORA_LIBPQ_MEMBER
};

// The routines, loaded on the first call; DbError when libpq cannot be
// loaded or lacks one of them.
const LibPq& libpq();

} // namespace velmora
