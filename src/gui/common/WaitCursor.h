#pragma once

#include <QApplication>

namespace velmora {

// Shows the wait cursor for as long as it lives, however its scope is left,
// by a return or by any exception. release() gives the cursor back early,
// before a message is shown: a message never appears under the wait cursor.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { release(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    // Restores the cursor now; the guard then does nothing more.
    void release() {
        if (!m_held)
            return;
        m_held = false;
        QApplication::restoreOverrideCursor();
    }

private:
    bool m_held = true;
};

} // namespace velmora
