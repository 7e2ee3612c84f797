#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <array>

namespace velmora {

class Connection;

// What the entry window's save button does; its caption carries it.
enum class EntryMode { New, Modify, Delete };

// The entry window's fields as texts, the way the save reads them.
struct IndicatorForm {
    QString unit;                      // 组合框1 -> a
    QString project;                   // 组合框2 -> b
    QString source;                    // 组合框3 -> c
    QString subjectName;               // 组合框4 -> d
    std::array<QString, 4> amounts;    // 编辑框1..4 -> [1]..[4], as shown
    QString economic;                  // 组合框5 -> h
    QString remark;                    // 编辑框6 -> g
    QString subjectCode;               // 组合框6 -> i
    QString recordId;                  // 编辑框0: the loaded row (the parent for "下级")
    QString parentId;                  // 编辑框5: the parent marker of the row being deleted
    QString snapshot;                  // 编辑框7: the fields as loaded
    QDate entryDate;                   // 日期框1
    bool asSubRecord = false;          // 选择框1 "下级"
    bool deletingSubRecordRow = false; // the ledger row being deleted is shown as a sub-record
};

namespace IndicatorSave {

inline constexpr double kAmountLimit = 9999999999.0;

// The first amount box (0..3) whose amount exceeds the limit by more than
// 1e-7, or -1.
int amountOverLimit(const IndicatorForm& form);

// A text longer than its column is refused before anything is written: the
// message names the field, its limit and by how much it is over; "" when
// every field fits.
QString widthProblem(const IndicatorForm& form);

// "ID-" + id, then "|" and unit, project, source, subject name, the four
// amounts and the remark, as shown.
QString snapshot(const IndicatorForm& form);

QString newLogText(const IndicatorForm& form);
QString modifyLogText(const IndicatorForm& form);
QString deleteLogText(const IndicatorForm& form);

// Carries out the mode: the indicator row, its parent's counters and the log
// record are written in one transaction, all or nothing. Returns "" on
// success, otherwise the message to show (nothing has been written then).
// Database failures come as DbError (also with nothing written).
QString save(Connection& connection, EntryMode mode, const IndicatorForm& form, const QString& user,
             const QDateTime& now);

} // namespace IndicatorSave

} // namespace velmora
