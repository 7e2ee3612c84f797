#pragma once

#include "core/allocation/AllocationForm.h"

#include <QStringList>
#include <optional>

namespace velmora {

class Connection;

// How the allocation window learns what it works on: the ledger's current row
// for a new allocation, the allocation list's current row and the indicator's
// stored row for a modification or deletion.
namespace AllocationLoad {

// The ledger load, from the ledger grid's 19 cells (LedgerGrid::Column):
// unit, project, source, classification code, classification name (the
// subject cell with the first occurrence of the code removed), the three
// amounts as shown, economic class. Nothing else of the form changes.
void fromLedgerRow(AllocationForm& form, const QStringList& ledgerRow);

// The first step of the details load, from the allocation list's 13 cells
// (DetailsGrid::Column): document number, unit, classification code, name
// (the subject cell with every occurrence of the code removed), content,
// amount, the amount before modification (the same text), remark; and the
// three ids (indicator, parent, allocation).
void fromDetailsRow(AllocationForm& form, const QStringList& detailsRow);

// The indicator's own texts as the details load shows them.
struct IndicatorTexts {
    QString project;   // b
    QString source;    // c
    QString budget;    // [5], formatted
    QString allocated; // [6], formatted
    QString balance;   // [7], formatted
    QString economic;  // h
};

// The indicator with this ID; nothing when no row has it.
std::optional<IndicatorTexts> readIndicator(Connection& connection, qint64 id);
void apply(AllocationForm& form, const IndicatorTexts& indicator);

// The six fields of an allocation joined with "|": document number, unit,
// classification name, content, amount, remark (the snapshot, and the "as
// saved" half of the log texts).
QString fieldsText(const AllocationForm& form);

// The unit list offered by the window: "" and the distinct units of the
// ledger, as the ledger's unit filter lists them.
QStringList unitItems(Connection& connection);

} // namespace AllocationLoad

} // namespace velmora
