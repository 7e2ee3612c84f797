#pragma once

#include <QString>

namespace velmora {

// Opens a file the program has written with the program the desktop
// associates with its type (a workbook in the spreadsheet program, a PDF in
// the reader). Windows are given one, so tests record the call instead.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    // Returns whether the desktop took the request.
    virtual bool open(const QString& path) = 0;
};

class QtFileOpener final : public FileOpener {
public:
    bool open(const QString& path) override;
};

// The desktop's opener, for windows that are given no other.
FileOpener& DesktopFileOpener();

} // namespace velmora
