#pragma once

#include <QString>

namespace velmora {

// `velmora --server-init`: prepares the office's PostgreSQL database named
// in section "服务器" of config.ini in `dataDirectory` for the program. Asks
// on the terminal for the database owner's name and password and for the
// first administrator's name and password (twice), without echoing
// passwords; reads plain lines when the input is no terminal. Returns the
// exit code.
int runServerInit(const QString& dataDirectory);

// `velmora --upload FILE`: puts the ledger file FILE on that server as a new
// ledger (named after the file unless another name is typed), asking for
// an administrator's name and password there. Returns the exit code.
int runUpload(const QString& dataDirectory, const QString& file);

} // namespace velmora
