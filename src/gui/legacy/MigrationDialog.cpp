/*
 * Lets the user tick old database files and migrates them one by one on a worker thread, with
 * progress bars and a report at the end. start() launches run(), which touches no widget: it posts
 * fileStarted(), fileProgress(), fileDone() and finally runDone() to the window's thread. In the
 * other direction there is one signal, m_cancel, which the worker polls. A joinable m_worker means
 * a run is under way, and m_finished tells a completed run from one that never began.
 */
#include "gui/legacy/MigrationDialog.h"

#include "core/db/file/DatabaseFiles.h"
#include "core/settings/AppState.h"
#include "gui/common/Dialogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

constexpr int kScale = 1000; // progress bars run in thousandths

QPushButton* namedButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromUtf8(name));
    // Push buttons in a dialog are auto-default otherwise, and Enter could then start or cancel a
    // migration by itself.
    b->setAutoDefault(false);
    return b;
}

QProgressBar* progressBar(QWidget* parent, const char* name, const QString& format) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromUtf8(name));
    bar->setRange(0, kScale);
    bar->setValue(0);
    bar->setFormat(format);
    return bar;
}

} // namespace

MigrationDialog::MigrationDialog(const QStringList& files, const QString& targetDir,
                                 Dialogs& dialogs, const QString& intro, QWidget* parent)
    : QDialog(parent), m_targetDir(targetDir), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("MigrationDialog"));
    setWindowTitle(QStringLiteral("迁移旧版数据"));
    resize(520, 440);

    auto* layout = new QVBoxLayout(this);
    auto* introLabel = new QLabel(intro, this);
    introLabel->setObjectName(QStringLiteral("说明"));
    introLabel->setWordWrap(true);
    layout->addWidget(introLabel);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("文件列表"));
    const QLocale locale(QLocale::Chinese, QLocale::China);
    for (const QString& path : files) {
        const QFileInfo info(path);
        auto* item = new QListWidgetItem(
            QStringLiteral("%1  →  %2    （%3）")
                .arg(info.fileName(), legacy::targetFileName(info.fileName()),
                     locale.formattedDataSize(info.size(), 1, QLocale::DataSizeTraditionalFormat)),
            m_list);
        // The visible text holds just the file names, so the full path travels with the item for
        // start() to collect.
        item->setData(Qt::UserRole, path);
        // Leaves out the selectable flag: a row can be ticked but not selected, so the tick is the
        // one sign of what will be migrated.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    layout->addWidget(m_list, 1);

    m_current =
        new QLabel(QStringLiteral("原文件只读取，不会被修改；已有的 .db 文件不会被覆盖。"), this);
    m_current->setObjectName(QStringLiteral("当前文件"));
    layout->addWidget(m_current);
    m_fileBar = progressBar(this, "文件进度", QStringLiteral("当前文件 %p%"));
    layout->addWidget(m_fileBar);
    m_totalBar = progressBar(this, "总进度", QStringLiteral("全部 %p%"));
    layout->addWidget(m_totalBar);

    m_reportBox = new QPlainTextEdit(this);
    m_reportBox->setObjectName(QStringLiteral("迁移报告"));
    m_reportBox->setReadOnly(true);
    m_reportBox->setVisible(false);
    layout->addWidget(m_reportBox, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_startButton = namedButton(this, "开始迁移", QStringLiteral("开始迁移"));
    m_cancelButton = namedButton(this, "取消", QStringLiteral("以后再说"));
    m_closeButton = namedButton(this, "关闭", QStringLiteral("关闭"));
    m_closeButton->setVisible(false);
    for (QPushButton* b : {m_startButton, m_cancelButton, m_closeButton})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    connect(m_startButton, &QPushButton::clicked, this, &MigrationDialog::start);
    connect(m_cancelButton, &QPushButton::clicked, this, &MigrationDialog::cancel);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Destroying a std::thread that is still joinable ends the program, and the worker uses this
// object, so it is told to stop and waited for. Calls still queued for the window are dropped by
// Qt along with it.
MigrationDialog::~MigrationDialog() {
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

// A joinable worker means a run has already begun, so a second call does nothing.
void MigrationDialog::start() {
    if (m_worker.joinable())
        return;
    QStringList chosen;
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->checkState() == Qt::Checked)
            chosen << m_list->item(i)->data(Qt::UserRole).toString();
    if (chosen.isEmpty()) {
        m_dialogs.message(this, QStringLiteral("请至少选择一个要迁移的文件。"));
        return;
    }
    m_list->setEnabled(false);
    m_startButton->setEnabled(false);
    m_cancelButton->setText(QStringLiteral("取消"));
    m_report = legacy::MigrationReport();
    m_report.from = chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).absolutePath();
    m_report.to = QFileInfo(m_targetDir).absoluteFilePath();
    // The list is captured by value, so the worker has its own copy of the paths and does not
    // reach into the list widget.
    m_worker = std::thread([this, chosen] { run(chosen); });
}

// The worker: one file after the other, each through the core's migration;
// everything it tells the window goes through queued calls.
void MigrationDialog::run(QStringList files) {
    const int count = int(files.size());
    for (int i = 0; i < count; ++i) {
        const QString path = files[i];
        // The posted functions capture values, not references, because they run later on the
        // window's thread, when the loop's variables may have changed or gone.
        QMetaObject::invokeMethod(
            this,
            [this, i, count, name = QFileInfo(path).fileName()] { fileStarted(i, count, name); },
            Qt::QueuedConnection);
        legacy::FileOutcome outcome;
        // After a cancel the loop still goes through the remaining files and records each as
        // cancelled, so the report has an entry for every chosen file.
        if (m_cancel) {
            outcome.source = path;
            outcome.target = QDir(m_targetDir).filePath(legacy::targetFileName(path));
            outcome.status = legacy::FileOutcome::Cancelled;
        } else {
            QElapsedTimer since;
            since.start();
            // The callback does two jobs: it posts progress at most every 50 ms, and its result
            // tells the migration whether to go on. The flag is read on each call, also when no
            // update is posted, so the throttling does not delay a cancel.
            outcome = legacy::migrateFile(path, m_targetDir, [&](qint64 done, qint64 total) {
                if (since.elapsed() >= 50) { // a few updates a second are plenty
                    since.restart();
                    QMetaObject::invokeMethod(
                        this,
                        [this, i, count, done, total] { fileProgress(i, count, done, total); },
                        Qt::QueuedConnection);
                }
                return !m_cancel;
            });
        }
        QMetaObject::invokeMethod(
            this, [this, outcome] { fileDone(outcome); }, Qt::QueuedConnection);
    }
    // Posted last, and Qt delivers queued calls to one object in order, so every fileDone() has
    // filled the report before runDone() reads it.
    QMetaObject::invokeMethod(
        this, [this] { runDone(); }, Qt::QueuedConnection);
}

void MigrationDialog::fileStarted(int index, int count, const QString& name) {
    m_current->setText(
        QStringLiteral("正在迁移 %1（第 %2 个，共 %3 个）").arg(name).arg(index + 1).arg(count));
    m_fileBar->setValue(0);
    // Counts the files before this one as complete. Multiplying before dividing keeps the integer
    // result exact enough: index 1 of 4 gives 1000 * 1 / 4 = 250, while 1 / 4 first would give 0.
    m_totalBar->setValue(kScale * index / count);
}

// The total bar adds the current file's share to the finished files: half of the second of 4 files
// gives (1 + 0.5) * 1000 / 4 = 375. A total of 0 counts as complete, which avoids dividing by
// zero.
void MigrationDialog::fileProgress(int index, int count, qint64 done, qint64 total) {
    const double part = total > 0 ? double(done) / double(total) : 1.0;
    m_fileBar->setValue(int(part * kScale));
    m_totalBar->setValue(int((index + part) * kScale / count));
}

void MigrationDialog::fileDone(const legacy::FileOutcome& outcome) {
    m_report.files.push_back(outcome);
    // The bar is filled whatever the outcome was, also for a refused or cancelled file; the report
    // tells the difference.
    m_fileBar->setValue(kScale);
}

// Posting this call was the worker's last step, so the join hardly waits. It makes m_worker no
// longer joinable, which looks the same as before the start, hence m_finished.
void MigrationDialog::runDone() {
    if (m_worker.joinable())
        m_worker.join();
    m_finished = true;
    m_totalBar->setValue(kScale);
    m_current->setText(m_report.anyRefused()
                           ? QStringLiteral("迁移结束，有文件未迁移，原因见下面的报告。")
                           : QStringLiteral("迁移完成。"));
    m_reportBox->setPlainText(m_report.text());
    m_reportBox->setVisible(true);
    m_list->setVisible(false);
    m_startButton->setVisible(false);
    m_cancelButton->setVisible(false);
    m_closeButton->setVisible(true);
    m_closeButton->setDefault(true);
}

// Depends on the stage: after the run it accepts, before the start it closes the dialog, and
// during the run it asks and sets the flag. In the last case the window stays open until runDone()
// shows the report.
void MigrationDialog::cancel() {
    if (m_finished) {
        accept();
        return;
    }
    if (!m_worker.joinable()) {
        // The base class is named on purpose: this class's own reject() calls cancel(), so an
        // unqualified call would recurse without end.
        QDialog::reject();
        return;
    }
    // A cancel is already under way, so further clicks do not ask again.
    if (m_cancel)
        return;
    if (m_dialogs.confirm(this, QStringLiteral("确定要取消迁移？正在迁移的文件不会生成，"
                                               "已完成的文件保留。")))
        m_cancel = true;
}

void MigrationDialog::reject() {
    // Escape or the window's close box: the same as the cancel button; while
    // the worker runs the window stays until it has stopped.
    cancel();
}

// The same folder is source and target. With files pending, the result says whether the user store
// exists after the dialog, not whether anything was migrated; with none pending it is false
// without looking.
bool MigrationDialog::offerAtStartup(AppState& state, Dialogs& dialogs) {
    const QString dir = state.programDirectory;
    const QStringList pending = legacy::pendingFiles(dir, dir);
    if (pending.isEmpty())
        return false;
    MigrationDialog dialog(pending, dir, dialogs,
                           QStringLiteral("数据文件夹中有旧版程序的数据库文件（.mdb），"
                                          "迁移后即可在本程序中使用，用户和密码保持不变。"
                                          "请选择要迁移的文件："));
    dialogs.runModal(dialog);
    return QFileInfo::exists(state.userStorePath());
}

// True as soon as one file was migrated, even if others were refused or cancelled. A dialog closed
// without starting has an empty report and gives false, as does a cancelled folder choice.
bool MigrationDialog::migrateFromFolder(AppState& state, Dialogs& dialogs, QWidget* parent) {
    const QString folder = dialogs.chooseFolder(parent, QStringLiteral("选择旧版数据所在的文件夹"));
    if (folder.isEmpty())
        return false;
    const QStringList pending = legacy::pendingFiles(folder, state.programDirectory);
    if (pending.isEmpty()) {
        // Nothing is pending for one of two reasons, and the message tells them apart: the folder
        // has no old files at all, or it has some and none is left to migrate.
        dialogs.message(parent, legacy::legacyFiles(folder).isEmpty()
                                    ? QStringLiteral("“%1”中没有旧版数据库文件（.mdb）。")
                                          .arg(QDir::toNativeSeparators(QDir::cleanPath(folder)))
                                    : QStringLiteral("“%1”中的旧版数据库都已迁移过。")
                                          .arg(QDir::toNativeSeparators(QDir::cleanPath(folder))));
        return false;
    }
    MigrationDialog dialog(pending, state.programDirectory, dialogs,
                           QStringLiteral("“%1”中有以下旧版数据库文件（.mdb），"
                                          "将迁移到数据文件夹：")
                               .arg(QDir::toNativeSeparators(QDir::cleanPath(folder))),
                           parent);
    dialogs.runModal(dialog);
    for (const auto& f : dialog.report().files)
        if (f.status == legacy::FileOutcome::Migrated)
            return true;
    return false;
}

} // namespace velmora
