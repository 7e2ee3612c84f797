#pragma once

#include "core/db/TransferStore.h"
#include "core/transfer/TransferCommit.h"

#include <QDialog>
#include <memory>
#include <vector>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace velmora {

struct AppState;
class Clock;
class Connection;
class Dialogs;
class MainButton;
class FileOpener;

// 指标调剂: moves money not yet allocated from the ledger's current indicator
// to another one chosen from the ledger. The boxes make one TransferRequest
// for TransferCommit; a database failure is caught here. After a stored
// transfer the window says "调剂成功！", offers the notice and closes.
//
// Opening connects to the ledger (DbError when it cannot).
class TransferWindow : public QDialog {
    Q_OBJECT
public:
    TransferWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                   QWidget* parent = nullptr);
    ~TransferWindow() override;

    void setFileOpener(FileOpener& opener) { m_opener = &opener; }

    // The source: the indicator `id` with its unit, project and balance;
    // false (and a message) when it is gone or has sub-records.
    bool loadSource(qint64 id);
    // The chooser lists the indicators whose id, unit or project hold `text`
    // (never a parent with sub-records, SubRecordRule).
    void setFilter(const QString& text);
    // Makes indicator `id` the target when the chooser lists it.
    bool chooseTarget(qint64 id);
    // 编文号 / 手工编号
    void composeNumber();
    void enterNumberManually();
    // 确定调剂
    void commit();

    TransferRequest request() const;

signals:
    // After a stored transfer: the indicators it moved.
    void ledgerChanged(const std::vector<qint64>& indicatorIds);

private:
    void targetChosen();
    int year() const;

    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    FileOpener* m_opener = nullptr;
    std::unique_ptr<Connection> m_connection;
    std::optional<qint64> m_sourceId;
    std::optional<qint64> m_targetId;

    QLineEdit* m_sourceIdBox = nullptr;   // 调出ID
    QLineEdit* m_sourceUnit = nullptr;    // 调出单位
    QLineEdit* m_sourceProject = nullptr; // 调出项目
    QLineEdit* m_sourceBalance = nullptr; // 调出结余
    QLineEdit* m_search = nullptr;        // 调入查找
    QTableView* m_chooser = nullptr;      // 调入指标
    class ChoiceModel;
    ChoiceModel* m_choices = nullptr;
    QLineEdit* m_targetIdBox = nullptr;   // 调入ID
    QLineEdit* m_targetUnit = nullptr;    // 调入单位
    QLineEdit* m_targetProject = nullptr; // 调入项目
    QLineEdit* m_targetBalance = nullptr; // 调入结余
    QLineEdit* m_amount = nullptr;        // 调剂金额
    QLineEdit* m_number = nullptr;        // 调剂文号
    QLineEdit* m_reason = nullptr;        // 调剂理由
    QDateEdit* m_date = nullptr;          // 调剂日期
    QPushButton* m_commit = nullptr;      // 确定调剂
    MainButton* m_commitKeys = nullptr;
};

} // namespace velmora
