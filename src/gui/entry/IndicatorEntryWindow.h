#pragma once

#include "core/entry/IndicatorSave.h"

#include <QDialog>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace velmora {

struct AppState;
class Clock;
class Connection;
class Dialogs;
class LedgerAccess;
class MainButton;

// Enters a new indicator, modifies one or confirms its deletion. It takes its
// values from the ledger's current row, 10 ms after its record id changes.
// Opening connects to the ledger database (DbError when it cannot).
class IndicatorEntryWindow : public QDialog {
    Q_OBJECT
public:
    IndicatorEntryWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                         LedgerAccess& ledger, QWidget* parent = nullptr);
    ~IndicatorEntryWindow() override;

    // The mode; the save button's caption shows it.
    EntryMode mode() const;
    void setMode(EntryMode mode);
    // 选择框1 "下级" and 选择框2 "修改后关闭此窗口".
    void setSubRecordBoxVisible(bool shown);
    void setCloseBoxVisible(bool shown);
    // 编辑框0: loading a row (starts the prefill); 编辑框5: the parent marker.
    void setRecordId(const QString& id);
    void setParentId(const QString& id);

    // The timer's work, public so tests need not wait for it.
    void prefill();
    // The save button.
    void save();
    // 搜索类别: the lookup lists.
    void fillLookupLists();

    // The boxes as the save's request.
    IndicatorRequest request() const;

private:
    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    LedgerAccess& m_ledger;
    std::unique_ptr<Connection> m_connection;

    // The box of each text column the clerk types, by grid column: a combo
    // box (editable ones list the values the ledger has), a line or a text
    // box.
    struct TextBox {
        int key;
        QWidget* box;
    };
    std::vector<TextBox> m_texts;
    QWidget* typed(int key, QWidget* box);
    QLineEdit* m_amounts[4];
    QCheckBox* m_asSubRecord;
    QCheckBox* m_closeAfter;
    QPushButton* m_saveButton;
    QLineEdit* m_recordId;
    QLineEdit* m_parentId;
    QLineEdit* m_snapshot;
    QDateEdit* m_entryDate;
    QTimer* m_timer;
    EntryMode m_mode = EntryMode::New;
    MainButton* m_keys = nullptr;
    // The left column's boxes as wide as their widest text (as far as the
    // screen allows), the right column moved over by as much.
    void fitTexts();
    std::vector<std::pair<QWidget*, int>> m_rightColumn; // with its designed left
};

} // namespace velmora
