#pragma once

#include "core/users/UserAdmin.h"

#include <QDialog>
#include <memory>
#include <optional>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace velmora {

struct AppState;
class Clock;
class Connection;
class Dialogs;

// "用户管理": every user changes their own password here; administrators add
// and delete users, change roles and reset passwords. Works on the user store
// (data.db) through a connection of its own; opening it throws DbError when
// that file cannot be opened.
class UserAdminWindow : public QDialog {
    Q_OBJECT
public:
    UserAdminWindow(const AppState& state, Dialogs& dialogs, const Clock& clock,
                    QWidget* parent = nullptr);
    ~UserAdminWindow() override;

    // The buttons' handlers, public so tests press them directly.
    void changeOwnPassword(); // 按钮1
    void addUser();           // 按钮3
    void changeRole();        // 按钮5
    void deleteUser();        // 按钮6
    void resetPassword();     // 按钮8
    // Double click in 列表框1.
    void selectUser(QListWidgetItem* item);
    // Lists the users again, oldest `day` first.
    void refreshUsers();

    // The sections page (administrators only): 科室列表's current item fills
    // the name and checks its users and units; 保存科室 saves the boxes as
    // that section (renamed when the name changed, new when none is
    // selected), 删除科室 deletes it, 新建科室 clears the boxes for a new one.
    void selectSection(QListWidgetItem* item);
    void newSection();
    void saveSection();
    void deleteSection();
    // Reads the ledger's sections, users and units again; false when the
    // ledger could not be read (the message is shown).
    bool refreshSections();

    QTabWidget* tabs() const { return m_tabs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tabChanged(int index);
    // The tab pages' units are placed in the tab control's coordinates.
    void placeUnits();
    // Shows an operation's message; refreshes the list when data changed.
    template <typename Run>
    std::optional<UserAdmin::Outcome> applyChange(bool readOnly, const QString& store,
                                                  const QString& what, Run&& operation);
    template <typename Run> void run(Run&& operation);
    // The program or the user store is read-only: no user command writes.
    bool readOnly() const;
    void buildSectionsPage();
    // Fills a checkable list with `offered`, then any of `checked` it lacks,
    // checking those of `checked`.
    static void fillChecks(QListWidget* list, const QStringList& offered,
                           const QStringList& checked);
    static QStringList checkedTexts(const QListWidget* list);
    template <typename Run> void runOnSections(Run&& operation);

    const AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    std::unique_ptr<Connection> m_connection;

    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_ownName = nullptr;         // 编辑框8
    QLineEdit* m_oldPassword = nullptr;     // 编辑框1
    QLineEdit* m_newPassword = nullptr;     // 编辑框2
    QLineEdit* m_repeat = nullptr;          // 编辑框3
    QLineEdit* m_addName = nullptr;         // 编辑框5
    QLineEdit* m_addPassword = nullptr;     // 编辑框6
    QLineEdit* m_addRepeat = nullptr;       // 编辑框7
    QRadioButton* m_addOrdinary = nullptr;  // 单选框1
    QListWidget* m_users = nullptr;         // 列表框1
    QLineEdit* m_selected = nullptr;        // 编辑框4
    QRadioButton* m_editOrdinary = nullptr; // 单选框4
    QRadioButton* m_editAdmin = nullptr;    // 单选框3

    std::unique_ptr<Connection> m_ledger; // opened with the sections page
    QWidget* m_sectionsPage = nullptr;
    QListWidget* m_sectionList = nullptr;  // 科室列表
    QLineEdit* m_sectionName = nullptr;    // 科室名称
    QListWidget* m_sectionUsers = nullptr; // 科室用户, checkable
    QListWidget* m_sectionUnits = nullptr; // 科室单位, checkable
    QList<QPushButton*> m_sectionButtons;
};

} // namespace velmora
