/*
 * Fills an AllocationForm from a grid row and from the database. A new allocation takes its texts
 * from one ledger row through fromLedgerRow. A modification or deletion starts with
 * fromDetailsRow, which also sets the ids; readIndicator and apply then add the indicator's own
 * texts, which the details load does not take from the row. fieldsText joins six of the form's
 * fields for the snapshot and the log.
 */
#include "core/allocation/AllocationLoad.h"

#include "core/db/IndicatorStore.h"
#include "core/details/DetailsQuery.h"
#include "core/ledger/LedgerFill.h"
#include "core/ledger/Lookups.h"

namespace velmora::AllocationLoad {

namespace {

// QStringList::value gives an empty text for a column beyond the row's end, so a short row leaves
// fields empty instead of failing.
QString cell(const QStringList& row, int column) {
    return row.value(column);
}

} // namespace

void fromLedgerRow(AllocationForm& form, const QStringList& row) {
    using namespace LedgerGrid;
    form.unit = cell(row, Unit);
    form.project = cell(row, Project);
    form.source = cell(row, Source);
    form.subjectCode = cell(row, SubjectCode);
    QString name = cell(row, Subject);
    // One occurrence is cut, so a name that repeats the code keeps the later one: code "201" in
    // "201办公201" leaves "办公201". An empty code leaves the name as it is.
    const qsizetype at = form.subjectCode.isEmpty() ? -1 : name.indexOf(form.subjectCode);
    if (at >= 0)
        name.remove(at, form.subjectCode.size());
    form.subjectName = name;
    form.budget = cell(row, Total);
    form.allocated = cell(row, Allocated);
    form.balance = cell(row, Balance);
    form.economic = cell(row, Economic);
}

void fromDetailsRow(AllocationForm& form, const QStringList& row) {
    using namespace DetailsGrid;
    form.indicatorId = cell(row, IndicatorId);
    form.parentId = cell(row, ParentId);
    form.allocationId = cell(row, Id);
    form.documentNumber = cell(row, DocumentNumber);
    form.unit = cell(row, Unit);
    form.subjectCode = cell(row, SubjectCode);
    QString name = cell(row, Subject);
    // Unlike the ledger load, this cuts the code wherever it stands: "201" in "201办公201" leaves
    // "办公".
    if (!form.subjectCode.isEmpty())
        name.remove(form.subjectCode);
    form.subjectName = name;
    form.content = cell(row, Content);
    form.amount = cell(row, Amount);
    // A second copy is kept because the amount box can be edited while this one must still show
    // what was loaded.
    form.oldAmount = form.amount;
    form.remark = cell(row, Remark);
}

std::optional<IndicatorTexts> readIndicator(Connection& connection, qint64 id) {
    const auto row = IndicatorStore::summary(connection, id);
    // A missing row ends here, so the formatting below works on a row that exists.
    if (!row)
        return std::nullopt;
    return IndicatorTexts{row->project,
                          row->source,
                          FormatAmount(row->budget),
                          FormatAmount(row->allocated),
                          FormatAmount(row->balance),
                          row->economic};
}

void apply(AllocationForm& form, const IndicatorTexts& indicator) {
    form.project = indicator.project;
    form.source = indicator.source;
    form.budget = indicator.budget;
    form.allocated = indicator.allocated;
    form.balance = indicator.balance;
    form.economic = indicator.economic;
}

QString fieldsText(const AllocationForm& f) {
    // An empty field keeps its place between the separators, so a text made here has five of them
    // from the join and two such texts can be compared field by field.
    return QStringList{f.documentNumber, f.unit, f.subjectName, f.content, f.amount, f.remark}.join(
        QLatin1Char('|'));
}

QStringList unitItems(Connection& connection) {
    // The empty first item lets the window show no unit.
    return QStringList{QString()} + Lookups::distinctIndicatorValues(connection, 'a');
}

} // namespace velmora::AllocationLoad
