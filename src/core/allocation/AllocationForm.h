#pragma once

#include <QDate>
#include <QString>

namespace velmora {

// What the allocation window's button does; its caption shows it.
enum class AllocationMode { New, Modify, Delete };

// "下达指标", "修 改", "确认删除".
QString captionFor(AllocationMode mode);

// The allocation window's fields as texts, the way the loads fill them (the
// window hands the commit an AllocationRequest made from them). Amounts are as
// shown (formatted, with separators).
struct AllocationForm {
    QString documentNumber; // 组合框1 -> data1.a
    QString unit;           // 组合框2 -> data1.b
    QString project;        // 编辑框2 (shown only)
    QString source;         // 编辑框3 (shown only)
    QString subjectCode;    // 编辑框1 -> data1.y
    QString subjectName;    // 编辑框4 -> data1.c
    QString economic;       // 编辑框13 (shown only)
    QString budget;         // 编辑框5: the indicator's [5]
    QString allocated;      // 编辑框6: the indicator's [6]
    QString balance;        // 编辑框7: the indicator's [7], as loaded
    QString amount;         // 编辑框8 -> data1.[1]
    QString content;        // 编辑框9 -> data1.d
    QString remark;         // 编辑框10 -> data1.i
    QString oldAmount;      // 编辑框11: the allocation's amount as loaded
    QString snapshot;       // 编辑框12: the allocation as loaded, for the log
    QString indicatorId;    // 编辑框0 -> data1.[2]
    QString parentId;       // 编辑框16 -> data1.[3]; below 1: no parent
    QString allocationId;   // 编辑框17: the data1 row (modify, delete)
    QDate allocationDate;   // 日期框1 -> data1.day1 (new allocations only)
};

} // namespace velmora
