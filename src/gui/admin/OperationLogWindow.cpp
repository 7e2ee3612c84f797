#include "gui/admin/OperationLogWindow.h"

#include "core/db/DbError.h"
#include "gui/common/Dialogs.h"
#include "gui/common/WaitCursor.h"
#include "gui/grid/GridControl.h"

#include <QPushButton>
#include <QResizeEvent>

namespace velmora {

OperationLogWindow::OperationLogWindow(const std::vector<LogRecord>& records, Dialogs& dialogs,
                                       std::function<QString()> check, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs), m_check(std::move(check)) {
    setObjectName(QStringLiteral("OperationLogWindow"));
    setWindowTitle(QString());
    setGeometry(50, 50, 948, 591);
    m_grid = new GridControl(4, 1, 1, 50, this);
    m_grid->setObjectName(QStringLiteral("表格1"));
    m_grid->setGeometry(8, 8, 928, 544);

    const int widths[] = {50, 60, 600, 70};
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnWidth(c, widths[c]);
    m_grid->setRowCount(1);
    m_grid->setCellText(0, 0, QStringLiteral("序号"));
    m_grid->setCellText(0, 1, QStringLiteral("用户"));
    m_grid->setCellText(0, 2, QStringLiteral("日志"));
    m_grid->setCellText(0, 3, QStringLiteral("日期"));

    std::vector<QString> cells;
    cells.reserve(records.size() * 4);
    for (const LogRecord& r : records)
        cells.insert(cells.end(), {r.id, r.username, r.text, r.when});
    m_grid->setBodyRows(1, std::move(cells));
    // The log text wraps; so does the date-time, at the space between date
    // and time: too wide for its narrow column on one line, it reads whole
    // on two within the row's height.
    if (m_grid->rowCount() > 1)
        m_grid->setWordWrap(1, 2, m_grid->rowCount() - 1, 3, true);

    m_checkButton = new QPushButton(QStringLiteral("校验日志"), this);
    m_checkButton->setObjectName(QStringLiteral("校验日志"));
    m_checkButton->setGeometry(836, 556, 100, 28);
    connect(m_checkButton, &QPushButton::clicked, this, &OperationLogWindow::checkLog);
}

void OperationLogWindow::checkLog() {
    QString text;
    WaitCursor wait;
    try {
        text = m_check();
    } catch (const DbError& e) {
        text = e.message();
    }
    wait.release();
    m_dialogs.message(this, text);
}

OperationLogWindow::~OperationLogWindow() = default;

void OperationLogWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_grid->resize(width() - 20, height() - 50);
    m_checkButton->move(width() - 12 - m_checkButton->width(), height() - 36);
}

} // namespace velmora
