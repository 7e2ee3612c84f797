/*
 * Keeps one list of libpq routine names and builds from it a struct with a function pointer for
 * each name. The list is a macro that takes another macro, X, and applies it to each name, so the
 * struct here and the lookup in LibPq.cpp expand the same list and cannot drift apart. Callers get
 * the filled table by reference from libpq() and call through it, as in libpq().PQfreemem(p).
 * libpq-fe.h supplies types and declarations; decltype reads a function's type without calling it,
 * so the struct itself needs no linking against the library.
 */
#pragma once

#include <libpq-fe.h>

namespace velmora {

// The libpq routines a server ledger's sessions run on. The library is
// loaded the first time they are needed, which is only on a server ledger,
// so a program working on ledger files never maps libpq and the libraries it
// brings.
#define VELMORA_LIBPQ_ROUTINES(X)                                                                  \
    X(PQclear)                                                                                     \
    X(PQcmdTuples)                                                                                 \
    X(PQconnectdbParams)                                                                           \
    X(PQconsumeInput)                                                                              \
    X(PQdescribePrepared)                                                                          \
    X(PQencryptPasswordConn)                                                                       \
    X(PQenterPipelineMode)                                                                         \
    X(PQerrorMessage)                                                                              \
    X(PQescapeLiteral)                                                                             \
    X(PQexec)                                                                                      \
    X(PQexecParams)                                                                                \
    X(PQexecPrepared)                                                                              \
    X(PQexitPipelineMode)                                                                          \
    X(PQfinish)                                                                                    \
    X(PQfname)                                                                                     \
    X(PQfnumber)                                                                                   \
    X(PQfreemem)                                                                                   \
    X(PQftype)                                                                                     \
    X(PQgetCopyData)                                                                               \
    X(PQgetResult)                                                                                 \
    X(PQgetisnull)                                                                                 \
    X(PQgetlength)                                                                                 \
    X(PQgetvalue)                                                                                  \
    X(PQmakeEmptyPGresult)                                                                         \
    X(PQnfields)                                                                                   \
    X(PQnotifies)                                                                                  \
    X(PQntuples)                                                                                   \
    X(PQpipelineSync)                                                                              \
    X(PQprepare)                                                                                   \
    X(PQresultErrorField)                                                                          \
    X(PQresultErrorMessage)                                                                        \
    X(PQresultStatus)                                                                              \
    X(PQsendPrepare)                                                                               \
    X(PQsendQuery)                                                                                 \
    X(PQsendQueryParams)                                                                           \
    X(PQsendQueryPrepared)                                                                         \
    X(PQsocket)                                                                                    \
    X(PQstatus)                                                                                    \
    X(PQtransactionStatus)

// The pointers are null until load() in LibPq.cpp fills them. A table that reaches a caller has no
// null among them, because libpq() throws when a name was not found. To use another routine, add
// it to the list above: its member and its lookup follow from that. An installed libpq that lacks
// the new routine then makes libpq() fail for every caller, not just for the one that needs it.
struct LibPq {
// The type comes from the declaration in libpq-fe.h, so the compiler checks calls through the
// member against the real signature. For PQntuples the line becomes `decltype(&::PQntuples)
// PQntuples = nullptr;`. The leading :: names the global function, which the member of the same
// name would otherwise hide.
#define VELMORA_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
    VELMORA_LIBPQ_ROUTINES(VELMORA_LIBPQ_MEMBER)
#undef VELMORA_LIBPQ_MEMBER
};

// The routines, loaded on the first call; DbError when libpq cannot be
// loaded or lacks one of them.
const LibPq& libpq();

} // namespace velmora
