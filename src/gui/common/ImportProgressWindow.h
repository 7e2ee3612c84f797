#pragma once

#include <QDialog>

class QProgressBar;

namespace velmora {

// The small progress window of the workbook exports and the import: one bar
// (`进度条1`) whose maximum and position the running command sets. It is
// shown without blocking; the command lets the event loop run between rows
// so the program stays responsive.
class ImportProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ImportProgressWindow(QWidget* owner = nullptr);

    void setMaximum(int maximum);
    void setPosition(int position);
    void advance(); // position + 1
    int position() const;
    int maximum() const;

private:
    QProgressBar* m_bar = nullptr;
};

} // namespace velmora
