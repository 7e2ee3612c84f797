#pragma once

#include "core/history/IndicatorHistory.h"

#include <QWidget>

class QLabel;
class QTableWidget;

namespace velmora {

struct AppState;
class Dialogs;
class FileOpener;

// "指标追溯": the life of one indicator, each step in time order with the
// figures [5], [6] and [7] after it, printed and exported through the
// report engine as 指标追溯表.
class IndicatorHistoryWindow : public QWidget {
    Q_OBJECT
public:
    IndicatorHistoryWindow(const AppState& state, Dialogs& dialogs, FileOpener& opener,
                           QWidget* parent = nullptr);

    // Reads the history of indicator `id` (`caption` names it: unit and
    // project). A ledger that cannot be read gives its message and false.
    bool load(qint64 id, const QString& unit, const QString& project);

    const IndicatorHistory& history() const { return m_history; }

    void print();          // "打印": the preview, with print and PDF
    void exportWorkbook(); // "导出到Excel"

private:
    const AppState& m_state;
    Dialogs& m_dialogs;
    FileOpener& m_opener;
    IndicatorHistory m_history;
    QString m_caption;
    QLabel* m_title = nullptr;
    QLabel* m_note = nullptr;
    QTableWidget* m_grid = nullptr;
};

} // namespace velmora
