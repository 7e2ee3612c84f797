#pragma once

#include "gui/common/FileOpener.h"

#include <QStringList>

namespace velmora::test {

// Records the files the program asks to open.
class RecordingFileOpener final : public FileOpener {
public:
    QStringList opened;
    bool accepts = true; // false: the desktop has no program for the file
    bool open(const QString& path) override {
        opened << path;
        return accepts;
    }
};

} // namespace velmora::test
